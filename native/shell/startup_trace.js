// The start-up trace (--startup-trace): load milestones of the page as one JSON text, printed on
// stderr by the shell once the main frame has loaded. This file is the body of an async function
// (the shell runs it with webkit_web_view_call_async_javascript_function), so it may await and it
// ends with a return. Paint entries appear a frame or two after load: wait for them, ~2 s at most.
const paintTime = async () => {
  for (let i = 0; i < 120; i++) {
    const paints = performance.getEntriesByType('paint');
    const paint = paints.find((p) => p.name === 'first-paint') || paints[0];
    if (paint) return performance.timeOrigin + paint.startTime;
    await new Promise((r) => requestAnimationFrame(r));
  }
  return null;
};
// Then, for a signed-in start: the first frame with the section layout (the content area), and
// the first with the open section's rows or cards (or its empty state) in it, i.e. the section is
// usable (contentSlot names what was found). Both null when the sign-in view shows instead, or
// after 20 s.
const frame = () => new Promise((r) => requestAnimationFrame(r));
const contentTimes = async () => {
  const times = { layoutShown: null, contentShown: null, contentSlot: null };
  const deadline = performance.now() + 20000;
  while (performance.now() < deadline) {
    const main = document.querySelector('main[data-slot=content]');
    if (main && times.layoutShown === null) times.layoutShown = -1;
    const shown = main && main.querySelector('[data-slot$="-card"], [data-slot$="-row"], [data-slot=empty-state]');
    if (!main && document.querySelector('input[type=password]')) return times;
    // Seen in this frame's DOM: painted by the time the next frame starts.
    await frame();
    const now = performance.timeOrigin + performance.now();
    if (times.layoutShown === -1) times.layoutShown = now;
    if (shown) return { ...times, contentShown: now, contentSlot: shown.getAttribute('data-slot') };
  }
  return { ...times, layoutShown: times.layoutShown > 0 ? times.layoutShown : null };
};
const nav = performance.getEntriesByType('navigation')[0];
const firstPaint = await paintTime();
return JSON.stringify({
  origin: performance.timeOrigin,
  responseEnd: nav ? performance.timeOrigin + nav.responseEnd : null,
  domInteractive: nav ? performance.timeOrigin + nav.domInteractive : null,
  domContentLoaded: nav ? performance.timeOrigin + nav.domContentLoadedEventStart : null,
  firstPaint,
  ...(await contentTimes()),
});
