/*
 * Checks that signing and verifying agree, and that a faulty token is refused with the matching
 * TokenError. sign_sync_token supplies good tokens, while forge() signs whatever header and
 * payload a case wants, including ones the real signer would not produce. The time is passed in as
 * a constant, so no result depends on when the tests run.
 */
#include "server/jwt.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "server/crypto.h"

namespace velmora::server {
namespace {

const SigningKey kKey{"velmora-test", std::string(32, 'k'), "velmora-sync"};
constexpr std::int64_t kNow = 1'800'000'000;

// Follows the layout of sign_sync_token but leaves header, payload and secret to the caller. With
// kKey.secret the signature is right, so a refusal has to come from the check the case aims at.
std::string forge(const nlohmann::json& header, const nlohmann::json& payload, const std::string& secret) {
  const std::string input = base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
  return input + "." + base64url_encode(hmac_sha256(secret, input));
}

// A claim set that passes apart from its times, which the caller picks; the cases then spoil one
// member of it.
nlohmann::json claims(std::int64_t iat, std::int64_t exp) {
  return {{"sub", "u1"}, {"aud", "velmora-sync"}, {"iat", iat}, {"exp", exp}, {"parameters", {{"organizationId", "o1"}}}};
}

TEST(SyncToken, AVerifiedTokenGivesBackWhatWasSigned) {
  init_crypto();
  const std::string token = sign_sync_token(kKey, {"u1", "o1", kNow, kNow + 600});
  // One second after issue and 599 before expiry, so the times give no reason to refuse.
  const auto result = verify_sync_token(kKey, token, kNow + 1);
  ASSERT_TRUE(std::holds_alternative<SyncClaims>(result));
  const auto& c = std::get<SyncClaims>(result);
  EXPECT_EQ(c.user_id, "u1");
  EXPECT_EQ(c.organization_id, "o1");
  EXPECT_EQ(c.expires_at, kNow + 600);
}

TEST(SyncToken, EveryTamperedOrOutOfPolicyTokenIsRefusedWithItsReason) {
  init_crypto();
  const nlohmann::json hs256 = {{"alg", "HS256"}, {"kid", "velmora-test"}, {"typ", "JWT"}};
  const std::string good = sign_sync_token(kKey, {"u1", "o1", kNow, kNow + 600});
  std::string flipped = good;
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  // `j` is a copy, so hs256 stays unchanged for the cases that follow.
  auto with = [](nlohmann::json j, const char* key, nlohmann::json value) {
    j[key] = std::move(value);
    return j;
  };
  struct Case {
    const char* why;
    std::string token;
    TokenError expected;
  };
  // Several cases sit close to a limit. "expires this second" has exp = kNow, which `exp <= now`
  // refuses, and 86401 seconds is one above the 86400 allowed. "issued in the future" lies 3600
  // seconds ahead, beyond the 60 tolerated, while its lifetime of 100 seconds is fine, so
  // NotYetValid is the one reason left. "alg none" and "alg HS512" still carry a correct HMAC, so
  // the header value alone decides.
  const Case cases[] = {
      {"not three parts", "abc.def", TokenError::Malformed},
      {"four parts", good + ".x", TokenError::Malformed},
      {"header is not base64url JSON", "%%%." + good.substr(good.find('.') + 1), TokenError::Malformed},
      {"signature changed", flipped, TokenError::BadSignature},
      {"another secret", forge(hs256, claims(kNow, kNow + 600), std::string(32, 'x')), TokenError::BadSignature},
      {"alg none", forge(with(hs256, "alg", "none"), claims(kNow, kNow + 600), kKey.secret), TokenError::WrongAlgorithm},
      {"alg HS512", forge(with(hs256, "alg", "HS512"), claims(kNow, kNow + 600), kKey.secret), TokenError::WrongAlgorithm},
      {"no kid", forge(nlohmann::json{{"alg", "HS256"}}, claims(kNow, kNow + 600), kKey.secret), TokenError::UnknownKey},
      {"other kid", forge(with(hs256, "kid", "old"), claims(kNow, kNow + 600), kKey.secret), TokenError::UnknownKey},
      {"other audience", forge(hs256, with(claims(kNow, kNow + 600), "aud", "x"), kKey.secret), TokenError::WrongAudience},
      {"audience list without ours", forge(hs256, with(claims(kNow, kNow + 600), "aud", {"a", "b"}), kKey.secret),
       TokenError::WrongAudience},
      {"expired", forge(hs256, claims(kNow - 700, kNow - 100), kKey.secret), TokenError::Expired},
      {"expires this second", forge(hs256, claims(kNow - 600, kNow), kKey.secret), TokenError::Expired},
      {"issued in the future", forge(hs256, claims(kNow + 3600, kNow + 3700), kKey.secret), TokenError::NotYetValid},
      {"lives longer than a day", forge(hs256, claims(kNow, kNow + 86401), kKey.secret), TokenError::LifetimeTooLong},
      {"no sub", forge(hs256, [&] { auto c = claims(kNow, kNow + 600); c.erase("sub"); return c; }(), kKey.secret),
       TokenError::MissingClaim},
      {"exp as text", forge(hs256, with(claims(kNow, kNow + 600), "exp", "later"), kKey.secret), TokenError::MissingClaim},
      {"no workspace", forge(hs256, with(claims(kNow, kNow + 600), "parameters", nlohmann::json::object()), kKey.secret),
       TokenError::MissingClaim},
  };
  for (const auto& c : cases) {
    const auto result = verify_sync_token(kKey, c.token, kNow);
    // ASSERT, because std::get throws when the variant holds the other alternative; `why` names
    // the failing case in the output.
    ASSERT_TRUE(std::holds_alternative<TokenError>(result)) << c.why;
    EXPECT_EQ(std::get<TokenError>(result), c.expected) << c.why << ": " << describe(std::get<TokenError>(result));
  }
  // An audience list that includes ours is accepted (positive control for the list case).
  const auto listed = verify_sync_token(kKey, forge(hs256, with(claims(kNow, kNow + 600), "aud", {"a", "velmora-sync"}), kKey.secret), kNow);
  EXPECT_TRUE(std::holds_alternative<SyncClaims>(listed));
}

}  // namespace
}  // namespace velmora::server
