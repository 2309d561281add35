/*
 * Turns a set of sync claims into a compact HS256 token and back. Signing joins the encoded header
 * and payload with a dot and appends an HMAC over that text. Verification goes the other way: it
 * splits and decodes, checks algorithm and key id, compares the signature, and then judges
 * audience, claims and times. The claims are thus not examined until the signature has matched,
 * and the first check that fails decides the reported TokenError.
 */
#include "server/jwt.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "server/crypto.h"

namespace velmora::server {

using Json = nlohmann::json;

// The switch has no default, so a compiler that checks enum switches can point out a new
// TokenError without a text; the last return covers a value outside the enumerators.
std::string_view describe(TokenError error) {
  switch (error) {
    case TokenError::Malformed: return "malformed token";
    case TokenError::WrongAlgorithm: return "unsupported algorithm";
    case TokenError::UnknownKey: return "unknown key id";
    case TokenError::BadSignature: return "bad signature";
    case TokenError::WrongAudience: return "wrong audience";
    case TokenError::Expired: return "token expired";
    case TokenError::NotYetValid: return "token issued in the future";
    case TokenError::LifetimeTooLong: return "token lifetime too long";
    case TokenError::MissingClaim: return "missing claim";
  }
  return "invalid token";
}

// The times are written as given: a lifetime above kMaxTokenLifetimeSeconds is signed here and
// refused later by verify_sync_token.
std::string sign_sync_token(const SigningKey& key, const SyncClaims& claims) {
  const Json header = {{"alg", "HS256"}, {"kid", key.kid}, {"typ", "JWT"}};
  const Json payload = {{"sub", claims.user_id},
                        {"aud", key.audience},
                        {"iat", claims.issued_at},
                        {"exp", claims.expires_at},
                        {"parameters", {{"organizationId", claims.organization_id}}}};
  const std::string signing_input = base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(key.secret, signing_input));
}

namespace {

std::optional<Json> decode_part(std::string_view part) {
  const auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, so it ends as nullopt instead of a
  // throw.
  auto value = Json::parse(*bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// `aud` may be one string or an array of them; array elements that are not strings are skipped,
// and other types do not match.
bool audience_matches(const Json& aud, const std::string& expected) {
  if (aud.is_string()) return aud.get<std::string>() == expected;
  if (aud.is_array())
    for (const auto& a : aud)
      if (a.is_string() && a.get<std::string>() == expected) return true;
  return false;
}

}  // namespace

std::variant<SyncClaims, TokenError> verify_sync_token(const SigningKey& key, std::string_view token,
                                                       std::int64_t now) {
  const auto first_dot = token.find('.');
  const auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  // Exactly two dots are required: "abc.def" lacks the second and "a.b.c.d" has a third.
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
    return TokenError::Malformed;
  const auto header = decode_part(token.substr(0, first_dot));
  const auto payload = decode_part(token.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto signature = base64url_decode(token.substr(second_dot + 1));
  if (!header || !payload || !signature) return TokenError::Malformed;

  const auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256")
    return TokenError::WrongAlgorithm;
  const auto kid = header->find("kid");
  if (kid == header->end() || !kid->is_string() || kid->get<std::string>() != key.kid) return TokenError::UnknownKey;
  // The HMAC covers the received text up to the second dot, not re-serialised JSON, whose key
  // order or spacing could differ from the signer's.
  if (!constant_time_equal(*signature, hmac_sha256(key.secret, token.substr(0, second_dot))))
    return TokenError::BadSignature;

  const Json& p = *payload;
  if (!p.contains("aud") || !audience_matches(p["aud"], key.audience)) return TokenError::WrongAudience;
  const auto sub = p.find("sub");
  const auto iat = p.find("iat");
  const auto exp = p.find("exp");
  if (sub == p.end() || !sub->is_string() || sub->get<std::string>().empty() || iat == p.end() ||
      !iat->is_number_integer() || exp == p.end() || !exp->is_number_integer())
    return TokenError::MissingClaim;
  const auto parameters = p.find("parameters");
  if (parameters == p.end() || !parameters->is_object() || !parameters->contains("organizationId") ||
      !(*parameters)["organizationId"].is_string())
    return TokenError::MissingClaim;

  SyncClaims claims{sub->get<std::string>(), (*parameters)["organizationId"].get<std::string>(),
                    iat->get<std::int64_t>(), exp->get<std::int64_t>()};
  if (claims.expires_at <= now) return TokenError::Expired;
  // The issuer's clock may run up to 60 seconds ahead: with now = 1000, `iat` 1060 passes and 1061
  // is refused.
  if (claims.issued_at > now + 60) return TokenError::NotYetValid;
  if (claims.expires_at - claims.issued_at > kMaxTokenLifetimeSeconds) return TokenError::LifetimeTooLong;
  return claims;
}

}  // namespace velmora::server
