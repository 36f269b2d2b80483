// The signed hosting index: one JSON document at "/.well-known/zul.json" of
// a domain that names the publisher's key, a sequence number that only
// grows, and the latest cartridge of each publication.
//
// The envelope is {"payload":{...},"signature":"<128 hex digits>"}; the
// signature covers the signing domain "ZUL/1:hosting-index" + NUL followed
// by the canonical form of the payload, rebuilt from the checked record
// rather than taken from the received text.
#ifndef ZUL_PUBLISHING_INDEX_H_
#define ZUL_PUBLISHING_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace zul::publishing {

inline constexpr std::string_view kProtocol = "zul/1";
inline constexpr int64_t kIndexMaxBytes = 262144;
inline constexpr int64_t kIndexMaxDepth = 16;
inline constexpr size_t kMaxEntries = 256;
inline constexpr int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

// One publication: its latest cartridge.
struct Entry {
  std::string name;
  int64_t version = 0;
  std::string sha256;  // "sha256:" + H_png
  std::string url;     // "/zul/" + H_png + ".zul.png"
};

// What the signature covers.
struct Payload {
  std::string protocol;
  std::string domain;
  std::string public_key;
  int64_t sequence = 0;
  std::vector<Entry> cartridges;
};

// An accepted index.
struct Index {
  std::string raw;  // a private copy of the envelope bytes as read or written
  Payload payload;
  std::string signature;     // 128 lower-case hexadecimal characters
  std::string payload_hash;  // lower-case hex SHA-256 of the canonical payload
};

// The shared error value whose text is "INVALID_INDEX". Every refusal of
// ParseIndex wraps it: "INVALID_INDEX: <detail>".
const Error& InvalidIndex();

// Reads and checks an envelope for the domain it was fetched from or
// published for. The first failed check is returned as an INVALID_INDEX
// error; nothing is repaired. Pure.
Result<Index> ParseIndex(std::string_view data, std::string_view expected_domain);

// Signs a payload made of the given fields with a 64-byte private key and
// returns the new envelope as ParseIndex reads it back, so nothing is
// returned that a reader would refuse. The envelope is compact JSON with the
// members in declaration order.
Result<Index> SignPayload(std::string_view private_key, std::string_view protocol, std::string_view domain,
                          std::string_view public_key, int64_t sequence, const std::vector<Entry>& entries);

// The RFC 8785 form of the payload record: what is signed and hashed.
Result<std::string> canonicalPayload(const Payload& payload);

// The record's JSON form, members in declaration order; an empty list is an
// empty array.
platform::Json PayloadJson(const Payload& payload);

// The command output of an index: payload, payload_sha256 and signature.
platform::Json IndexJson(const Index& index);

}  // namespace zul::publishing

#endif  // ZUL_PUBLISHING_INDEX_H_
