/*
 * Embeds three PNG icons in the executable and gives GTK the program's identity and default window
 * icons. The macro places each file between two assembler labels; the setup code decodes the bytes
 * between them into pixbufs. An image that fails to decode is logged and skipped, so the others
 * still apply.
 */
#include "shell/window_icon.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "base/log.h"
#include "shell/app_identity.h"

// The PNG files of icons/ are assembled into read-only data, as the web assets are.
#define VELMORA_ICON(symbol, file)                                                            \
  __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n" #symbol ":\n.incbin \"" \
          VELMORA_ICON_DIR "/" file "\"\n.global " #symbol "_end\n" #symbol "_end:\n.previous\n")
VELMORA_ICON(velmora_icon_32, "32x32.png");
VELMORA_ICON(velmora_icon_128, "128x128.png");
VELMORA_ICON(velmora_icon_256, "128x128@2x.png");

extern "C" {
// The labels' addresses mark the data: end minus begin is the PNG's size in bytes. C linkage keeps
// these names equal to the labels.
extern const unsigned char velmora_icon_32[], velmora_icon_32_end[];
extern const unsigned char velmora_icon_128[], velmora_icon_128_end[];
extern const unsigned char velmora_icon_256[], velmora_icon_256_end[];
}

namespace velmora::shell {

void set_program_identity() { g_set_prgname(identity::kIdentifier); }

void set_window_class_and_icon() {
  gdk_set_program_class(identity::kIdentifier);
  struct Image {
    const unsigned char* begin;
    const unsigned char* end;
  };
  const Image images[] = {{velmora_icon_32, velmora_icon_32_end},
                          {velmora_icon_128, velmora_icon_128_end},
                          {velmora_icon_256, velmora_icon_256_end}};
  GList* icons = nullptr;
  for (const Image& image : images) {
    // The stream reads the built-in bytes in place, so there is no free function to pass.
    GInputStream* stream = g_memory_input_stream_new_from_data(image.begin, image.end - image.begin, nullptr);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
    g_object_unref(stream);
    if (pixbuf) {
      icons = g_list_append(icons, pixbuf);
    } else {
      log::warn("shell", std::string("cannot read a built-in icon: ") + (error ? error->message : "unknown error"));
      if (error) g_error_free(error);
    }
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the pixbufs, so the ones taken here are dropped with the list.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace velmora::shell
