/*
 * Builds errors and results by hand and reads them back, so a change to the code table in
 * result.cpp or to the shape of text() shows up here. The first test runs codes through fault_of()
 * and text(); the second covers both Result forms, with a value and without.
 */
#include "base/result.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Result, CodesKeepTheirGroupAndAnswerAsCodeColonMessage) {
  struct Case {
    const char* code;
    Fault fault;
  };
  // One or two codes of each library per group, and an unlisted one.
  for (const Case& c : {Case{"store.sql", Fault::argument}, Case{"vault.wrong_key", Fault::argument},
                        Case{"sync.credentials", Fault::argument}, Case{"sync.checksum_mismatch", Fault::protocol},
                        Case{"sync.protocol", Fault::protocol}, Case{"store.schema_mismatch", Fault::local_data},
                        Case{"vault.corrupt", Fault::local_data}, Case{"sync.network", Fault::io},
                        Case{"vault.save_failed", Fault::io}, Case{"store.misuse", Fault::internal},
                        Case{"store.brand_new", Fault::internal}}) {
    Error e{c.code, "what happened"};
    // store.brand_new is not in the table, so fault_of() runs off its end and answers internal.
    EXPECT_EQ(e.fault(), c.fault) << c.code;
    EXPECT_EQ(e.text(), std::string(c.code) + ": what happened");
  }
  EXPECT_EQ(fault_name(Fault::local_data), "local data");
}

TEST(Result, HoldsAValueOrAnError) {
  Result<int> good = 7;
  ASSERT_TRUE(good);
  EXPECT_EQ(good.value(), 7);
  Result<int> bad = Error{"store.sql", "no such table: Nope"};
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "store.sql");
  // A default Status counts as success; only construction from an Error turns ok() false.
  Status done;
  EXPECT_TRUE(done.ok());
  Status failed = Error{"vault.not_open", "no snapshot"};
  EXPECT_EQ(failed.error().text(), "vault.not_open: no snapshot");
}

}  // namespace
}  // namespace velmora
