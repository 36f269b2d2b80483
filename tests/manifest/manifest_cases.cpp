/*
 * Builds shared cases for manifest validation: one valid base manifest over two resource files,
 * helpers that derive variants from it, and two tables, one of refused manifests and one of
 * accepted ones. A variant is the base with some members removed and then the members of a JSON
 * patch object set, written back as compact text. A case is given by position as a label, the
 * patch, the names to remove, the expected code and message, a flag the signature cases set, a
 * resource set, and a whole manifest text used in place of the edited base.
 */
#include "manifest_cases.h"

#include <gtest/gtest.h>

#include <string_view>

#include "manifest/document.h"
#include "platform/json.h"

namespace zul::manifest::cases {

using platform::Json;


// The two default resources. baseText lists their computed hashes, so editing either one still
// leaves the base consistent.
const std::string kIndex = "# Hello\n";
const std::string kImage = "\x89PNG image bytes";

// Hash text in the form the manifest uses: "sha256:" followed by the hex digest. The cases treat
// this lower-case form as valid and an all-upper-case digest as invalid.
std::string hashOf(std::string_view data) { return "sha256:" + platform::Sha256Hex(data); }

// Built once, on the first call, and returned by reference. It holds exactly the two files that
// the base manifest lists.
const Files& defaultFiles() {
  static const Files files = {{"index.md", kIndex}, {"img/a.png", kImage}};
  return files;
}

// Keeps order and duplicates, so a resource set that names img/a.png twice reaches the validator
// twice.
std::vector<FileView> views(const Files& files) {
  std::vector<FileView> out;
  for (const auto& [name, data] : files) out.push_back({name, data});
  return out;
}

// The manifest every case starts from: format 1, protocol zul/1, the text profile with index.md as
// entrypoint, a cover_hash built from kCover, and files mapping both default resources to their
// hashes. The "base" accepted case expects it to pass unchanged.
std::string baseText() {
  return R"({"format":1,"protocol":"zul/1","name":"demo","title":"Demo","profile":"text",)"
         R"("type":"article","version":1,"entrypoint":"index.md","cover_hash":"sha256:)" +
         kCover + R"(","files":{"index.md":")" + hashOf(kIndex) + R"(","img/a.png":")" + hashOf(kImage) +
         R"("}})";
}

// A "files" patch listing the given names with the given hash texts.
std::string filesPatch(const Files& entries) {
  // Names and hashes are pasted in without escaping, so they must hold no quote or backslash. For
  // example, filesPatch({{"a","h"}}) gives {"files":{"a":"h"}}.
  std::string out = R"({"files":{)";
  // A comma goes before each entry after the first, so an empty list gives {"files":{}}.
  for (size_t i = 0; i < entries.size(); i++) {
    if (i > 0) out += ',';
    out += '"' + entries[i].first + R"(":")" + entries[i].second + '"';
  }
  return out + "}}";
}

// The base manifest with members removed, then members of patch set.
std::string edited(const std::string& patch, const std::vector<std::string>& remove) {
  // The base is parsed with generous limits and dereferenced directly, because its text is built
  // to be valid.
  Json doc = *ParseDocument(baseText(), 1 << 20, 64);
  // A reference, so the erasures below change doc itself.
  auto& members = doc.members();
  for (const std::string& name : remove) {
    // Every member with that name is erased, so removing a name that is not present does nothing.
    std::erase_if(members, [&](const Json::Member& m) { return m.first == name; });
  }
  // An empty patch leaves the members as they are; this serves the cases that only remove.
  if (!patch.empty()) {
    auto p = ParseDocument(patch, 1 << 20, 64);
    // EXPECT rather than ASSERT, because the ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(p.has_value()) << patch;
    for (const Json::Member& set : p->members()) {
      // The old member of the same name is erased first. Each patched name therefore appears once,
      // and the written text never carries a duplicate member that the reader would refuse.
      std::erase_if(members, [&](const Json::Member& m) { return m.first == set.first; });
      doc.add(set.first, set.second);
    }
  }
  return platform::WriteJson(doc, platform::JsonStyle::kCompact);
}


std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Builds a JSON array of distinct strings "t0", "t1", and so on; tagsOf(3) is ["t0","t1","t2"].
// The cases accept 16 items and refuse 17, for tags and capabilities alike.
std::string tagsOf(int n) {
  std::string out = "[";
  for (int i = 0; i < n; i++) out += (i ? ",\"t" : "\"t") + std::to_string(i) + '"';
  return out + "]";
}

// Each refused case expects one code and one message. The groups follow the member they test. The
// last group puts two failing members in one manifest to fix which rule reports first: for
// example, a bad license is named before a bad tags value.
std::vector<Case> ruleCases() {
  // Short names for the three codes that most cases expect.
  const std::string I = "INVALID_MANIFEST", V = "INVALID_INVENTORY", M = "INTEGRITY_MISMATCH";
  const std::string hi = hashOf(kIndex), ha = hashOf(kImage);
  // A well-formed previous_release member. Paired with the base version 1 it must be refused, so
  // it separates the version rule from the hash format.
  const std::string prev = R"("previous_release":"sha256:)" + std::string(64, 'a') + '"';
  // Every name refusal, including a missing or non-string name, shares one message. Profile, by
  // contrast, gives missing and number cases their own messages.
  const std::string name = "invalid publication name", title = "invalid title";
  // The version message covers zero, negative, string and missing values alike.
  const std::string version = "version must be a positive safe integer", entry = "invalid entrypoint";
  // A public_key without the signature flag and the flag without a key both give this message.
  const std::string both = "public_key and signature.sig must both be present or absent";
  // Used only for created_at strings that have the timestamp shape but name an impossible date or
  // time. Wrong shapes, such as an offset or a number, get "invalid created_at" instead.
  const std::string exact = "created_at must be an exact UTC timestamp";
  // Fields are filled by position, so a case that gives a resource set or whole text also spells
  // out the flag and every field before it.
  return {
      // Reading and the top level.
      {"reader error", "", {}, I, "object member name expected at byte 1", false, {}, "{"},
      {"array", "", {}, I, "top-level JSON value is array, not object", false, {}, "[]"},
      {"string", "", {}, I, "top-level JSON value is string, not object", false, {}, "\"x\""},
      {"unknown before missing",
       "",
       {},
       I,
       "unknown top-level field \"homepage\"",
       false,
       {},
       R"({"homepage":"x"})"},
      {"unknown", R"({"homepage":1})", {}, I, "unknown top-level field \"homepage\""},
      // format, protocol
      {"format missing", "", {"format"}, I, "missing mandatory field \"format\""},
      {"format string", R"({"format":"1"})", {}, I, "field \"format\" is not an integer"},
      {"format 2", R"({"format":2})", {}, "UNSUPPORTED_FORMAT", "format 2 is not supported"},
      {"protocol missing", "", {"protocol"}, I, "missing mandatory field \"protocol\""},
      {"protocol number", R"({"protocol":1})", {}, I, "invalid string field \"protocol\""},
      {"protocol zul/2",
       R"({"protocol":"zul/2"})",
       {},
       "UNSUPPORTED_PROTOCOL",
       "protocol \"zul/2\" is not supported"},
      {"protocol zul/01", R"({"protocol":"zul/01"})", {}, I, "invalid protocol identifier"},
      {"protocol ZUL/1", R"({"protocol":"ZUL/1"})", {}, I, "invalid protocol identifier"},
      {"protocol empty", R"({"protocol":""})", {}, I, "invalid protocol identifier"},
      // name
      {"name -a", R"({"name":"-a"})", {}, I, name},
      {"name a-", R"({"name":"a-"})", {}, I, name},
      {"name a--b", R"({"name":"a--b"})", {}, I, name},
      {"name A", R"({"name":"A"})", {}, I, name},
      {"name 65 bytes", R"({"name":")" + std::string(65, 'a') + "\"}", {}, I, name},
      {"name missing", "", {"name"}, I, name},
      {"name number", R"({"name":5})", {}, I, name},
      // profile
      {"profile video",
       R"({"profile":"video"})",
       {},
       "UNSUPPORTED_PROFILE",
       "profile \"video\" is not supported"},
      {"profile Video", R"({"profile":"Video"})", {}, I, "invalid profile"},
      {"profile number", R"({"profile":7})", {}, I, "invalid string field \"profile\""},
      {"profile missing", "", {"profile"}, I, "missing mandatory field \"profile\""},
      {"profile 65 bytes",
       R"({"profile":")" + std::string(65, 'a') + "\"}",
       {},
       I,
       "invalid string field \"profile\""},
      // permissions
      {"permissions object", R"({"permissions":{}})", {}, I, "permissions is not an array"},
      {"permissions non-empty",
       R"({"permissions":["net"]})",
       {},
       "UNSUPPORTED_FEATURE",
       "non-empty permissions are outside zul/1"},
      // title
      {"title spaces", R"({"title":"   "})", {}, I, title},
      {"title nbsp", R"({"title":"\u00a0\u00a0"})", {}, I, title},
      {"title ideographic space", R"({"title":"\u3000"})", {}, I, title},
      {"title empty", R"({"title":""})", {}, I, title},
      {"title 121 bytes", R"({"title":"a)" + repeat("\u00e9", 60) + "\"}", {}, I, title},
      {"title C1 control", R"({"title":"a\u0085"})", {}, I, title},
      {"title DEL", R"({"title":"a\u007f"})", {}, I, title},
      {"title missing", "", {"title"}, I, title},
      // type, version
      {"type upper case", R"({"type":"Article"})", {}, I, "invalid semantic type"},
      {"type 33 bytes", R"({"type":")" + std::string(33, 'a') + "\"}", {}, I, "invalid semantic type"},
      {"version 0", R"({"version":0})", {}, I, version},
      {"version -1", R"({"version":-1})", {}, I, version},
      {"version string", R"({"version":"1"})", {}, I, version},
      {"version missing", "", {"version"}, I, version},
      // entrypoint
      {"entrypoint parent", R"({"entrypoint":"../index.md"})", {}, I, entry},
      {"entrypoint upper case", R"({"entrypoint":"Index.md"})", {}, I, entry},
      {"entrypoint manifest", R"({"entrypoint":"manifest.json"})", {}, I, entry},
      {"entrypoint signature", R"({"entrypoint":"signature.sig"})", {}, I, entry},
      {"entrypoint empty", R"({"entrypoint":""})", {}, I, entry},
      {"entrypoint missing", "", {"entrypoint"}, I, entry},
      {"text with html", R"({"entrypoint":"index.html"})", {}, I, "entrypoint does not match profile"},
      {"static with md", R"({"profile":"static"})", {}, I, "entrypoint does not match profile"},
      // cover_hash
      {"cover upper case",
       R"({"cover_hash":"sha256:)" + std::string(64, 'A') + "\"}",
       {},
       I,
       "invalid cover_hash"},
      {"cover short",
       R"({"cover_hash":"sha256:)" + std::string(63, 'a') + "\"}",
       {},
       I,
       "invalid cover_hash"},
      {"cover missing", "", {"cover_hash"}, I, "invalid cover_hash"},
      {"cover other",
       R"({"cover_hash":"sha256:)" + std::string(64, 'a') + "\"}",
       {},
       M,
       "cover hash does not match H_cover"},
      // files against the resources
      {"files empty", R"({"files":{}})", {}, I, "files must be a non-empty object"},
      {"files array", R"({"files":[]})", {}, I, "files must be a non-empty object"},
      {"files missing", "", {"files"}, I, "files must be a non-empty object"},
      {"entrypoint unlisted", filesPatch({{"img/a.png", ha}}), {}, V, "entrypoint is not listed in files"},
      {"reserved resource",
       "",
       {},
       V,
       "reserved file passed as a resource",
       false,
       Files{{"index.md", kIndex}, {"img/a.png", kImage}, {"manifest.json", "{}"}}},
      {"extra resource",
       "",
       {},
       V,
       "file set differs from inventory",
       false,
       Files{{"index.md", kIndex}, {"img/a.png", kImage}, {"img/b.png", "b"}}},
      {"missing resource", "", {}, V, "file set differs from inventory", false, Files{{"index.md", kIndex}}},
      {"inventory path",
       filesPatch({{"index.md", hi}, {"Img/a.png", ha}}),
       {},
       V,
       "invalid inventory path \"Img/a.png\""},
      {"inventory reserved",
       filesPatch({{"index.md", hi}, {"signature.sig", ha}}),
       {},
       V,
       "invalid inventory path \"signature.sig\""},
      {"listed absent",
       filesPatch({{"index.md", hi}, {"img/b.png", ha}}),
       {},
       V,
       "listed file \"img/b.png\" is absent"},
      {"hash upper case",
       filesPatch({{"index.md", "sha256:" + platform::Sha256Hex(kIndex)},
                   {"img/a.png", "sha256:" + std::string(64, 'F')}}),
       {},
       I,
       "invalid hash for \"img/a.png\""},
      {"hash number",
       R"({"files":{"index.md":")" + hi + R"(","img/a.png":1}})",
       {},
       I,
       "invalid hash for \"img/a.png\""},
      {"hash wrong",
       filesPatch({{"index.md", hi}, {"img/a.png", hashOf("other")}}),
       {},
       M,
       "hash mismatch for \"img/a.png\""},
      {"same name twice, other bytes",
       "",
       {},
       M,
       "hash mismatch for \"img/a.png\"",
       false,
       Files{{"index.md", kIndex}, {"img/a.png", kImage}, {"img/a.png", "other"}}},
      // public_key, previous_release
      {"key unsigned", R"({"public_key":"ed25519:X"})", {}, I, both},
      {"signed without key", "", {}, I, both, true},
      {"key number", R"({"public_key":5})", {}, I, "public_key is not a string", true},
      {"version 2 without previous",
       R"({"version":2})",
       {},
       I,
       "version greater than 1 requires a valid previous_release"},
      {"version 2 bad previous",
       R"({"version":2,"previous_release":"sha256:00"})",
       {},
       I,
       "version greater than 1 requires a valid previous_release"},
      {"version 1 with previous", "{" + prev + "}", {}, I, "version 1 forbids previous_release"},
      // optional members
      {"description empty", R"({"description":""})", {}, I, "invalid description"},
      {"description number", R"({"description":1})", {}, I, "invalid description"},
      {"description 513 bytes",
       R"({"description":")" + std::string(513, 'd') + "\"}",
       {},
       I,
       "invalid description"},
      {"author 121 bytes", R"({"author":")" + std::string(121, 'a') + "\"}", {}, I, "invalid author"},
      {"license control", R"({"license":"MIT\n"})", {}, I, "invalid license"},
      {"created_at number", R"({"created_at":5})", {}, I, "invalid created_at"},
      {"created_at offset", R"({"created_at":"2024-05-01T12:00:00+00:00"})", {}, I, "invalid created_at"},
      {"created_at Feb 30", R"({"created_at":"2024-02-30T00:00:00Z"})", {}, I, exact},
      {"created_at Feb 29 2023", R"({"created_at":"2023-02-29T00:00:00Z"})", {}, I, exact},
      {"created_at year 0", R"({"created_at":"0000-01-01T00:00:00Z"})", {}, I, exact},
      {"created_at hour 24", R"({"created_at":"2024-05-01T24:00:00Z"})", {}, I, exact},
      {"created_at second 60", R"({"created_at":"2024-05-01T12:00:60Z"})", {}, I, exact},
      {"created_at lower t", R"({"created_at":"2024-05-01t12:00:00Z"})", {}, I, exact},
      {"created_at signed", R"({"created_at":"+024-05-01T12:00:00Z"})", {}, I, exact},
      {"tags 17", R"({"tags":)" + tagsOf(17) + "}", {}, I, "invalid tags array"},
      {"tags string", R"({"tags":"a"})", {}, I, "invalid tags array"},
      {"tags duplicate", R"({"tags":["a","a"]})", {}, I, "invalid or duplicate tags item"},
      {"tags empty item", R"({"tags":[""]})", {}, I, "invalid or duplicate tags item"},
      {"tags 33 bytes",
       R"({"tags":[")" + std::string(33, 't') + "\"]}",
       {},
       I,
       "invalid or duplicate tags item"},
      {"capabilities upper", R"({"capabilities":["A"]})", {}, I, "invalid or duplicate capabilities item"},
      {"capabilities 17", R"({"capabilities":)" + tagsOf(17) + "}", {}, I, "invalid capabilities array"},
      {"peers object", R"({"peers":{}})", {}, I, "invalid peers"},
      {"peers 33",
       R"({"peers":)" +
           [] {
             std::string s = "[";
             for (int i = 0; i < 33; i++) s += (i ? ",\"zul://p" : "\"zul://p") + std::to_string(i) + '"';
             return s + "]";
           }() +
           "}",
       {},
       I,
       "invalid peers"},
      {"peer bare scheme", R"({"peers":["zul://"]})", {}, I, "invalid or duplicate peer"},
      {"peer space", R"({"peers":["zul://a b"]})", {}, I, "invalid or duplicate peer"},
      {"peer backslash", R"({"peers":["zul://a\\b"]})", {}, I, "invalid or duplicate peer"},
      {"peer other scheme", R"({"peers":["https://a"]})", {}, I, "invalid or duplicate peer"},
      {"peer duplicate", R"({"peers":["zul://a","zul://a"]})", {}, I, "invalid or duplicate peer"},
      {"extensions array", R"({"extensions":[]})", {}, I, "invalid extensions object"},
      {"extensions 17",
       R"({"extensions":{)" +
           [] {
             // Seventeen members named org.e0 to org.e16, each a valid two-part namespace, so only
             // the count fails; the accepted case holds two.
             std::string s;
             for (int i = 0; i < 17; i++) s += (i ? ",\"org.e" : "\"org.e") + std::to_string(i) + "\":1";
             return s;
           }() +
           "}}",
       {},
       I,
       "invalid extensions object"},
      {"extension one part",
       R"({"extensions":{"example":1}})",
       {},
       I,
       "invalid extension namespace \"example\""},
      {"extension upper", R"({"extensions":{"a.B":1}})", {}, I, "invalid extension namespace \"a.B\""},
      {"extension empty part",
       R"({"extensions":{"org..x":1}})",
       {},
       I,
       "invalid extension namespace \"org..x\""},
      // Rule order: the first failing rule is reported.
      {"format before protocol",
       R"({"format":2,"protocol":"x"})",
       {},
       "UNSUPPORTED_FORMAT",
       "format 2 is not supported"},
      {"protocol before name",
       R"({"protocol":"zul/3","name":"A"})",
       {},
       "UNSUPPORTED_PROTOCOL",
       "protocol \"zul/3\" is not supported"},
      {"profile before permissions",
       R"({"profile":"video","permissions":[1]})",
       {},
       "UNSUPPORTED_PROFILE",
       "profile \"video\" is not supported"},
      {"permissions before title",
       R"({"permissions":[1],"title":""})",
       {},
       "UNSUPPORTED_FEATURE",
       "non-empty permissions are outside zul/1"},
      {"entrypoint before cover",
       R"({"entrypoint":"index.html","cover_hash":""})",
       {},
       I,
       "entrypoint does not match profile"},
      {"cover before files",
       R"({"cover_hash":"sha256:)" + std::string(64, 'a') + R"(","files":{}})",
       {},
       M,
       "cover hash does not match H_cover"},
      {"reserved resource before set size",
       "",
       {},
       V,
       "reserved file passed as a resource",
       false,
       Files{{"manifest.json", "{}"}}},
      {"inventory before key",
       R"({"public_key":"k"})",
       {},
       V,
       "file set differs from inventory",
       false,
       Files{{"index.md", kIndex}}},
      {"key before previous", R"({"public_key":"k",)" + prev + "}", {}, I, both},
      {"previous before optional",
       R"({"description":"",)" + prev + "}",
       {},
       I,
       "version 1 forbids previous_release"},
      {"text before tags", R"({"license":"","tags":"x"})", {}, I, "invalid license"},
      {"created_at before tags", R"({"created_at":"x","tags":"x"})", {}, I, "invalid created_at"},
      {"tags before capabilities", R"({"tags":"x","capabilities":"x"})", {}, I, "invalid tags array"},
      {"capabilities before peers",
       R"({"capabilities":"x","peers":"x"})",
       {},
       I,
       "invalid capabilities array"},
      {"peers before extensions", R"({"peers":"x","extensions":"x"})", {}, I, "invalid peers"},
  };
}

// Each case must pass, so its code and message stay empty. The static case changes profile,
// entrypoint and files together. The same-name case shows that a repeated resource is allowed when
// its bytes are equal, in contrast to the refused case with different bytes.
std::vector<Case> acceptedCases() {
  // Its hash is listed in the static case's files patch, and it is the only resource given there.
  const std::string html = "<p>hi</p>";
  return {
      {"base", "", {}},
      {"name a", R"({"name":"a"})", {}},
      {"name a-b", R"({"name":"a-b"})", {}},
      {"name a1-2b", R"({"name":"a1-2b"})", {}},
      {"name 64 bytes", R"({"name":")" + std::string(64, 'a') + "\"}", {}},
      {"title 120 bytes", R"({"title":")" + repeat("\u00e9", 60) + "\"}", {}},
      {"title nbsp around text", R"({"title":"\u00a0x\u00a0"})", {}},
      {"static profile",
       R"({"profile":"static","entrypoint":"index.html","files":{"index.html":")" + hashOf(html) + "\"}}",
       {},
       "",
       "",
       false,
       Files{{"index.html", html}}},
      {"signed", R"({"public_key":"not judged here"})", {}, "", "", true},
      {"version 2", R"({"version":2,"previous_release":"sha256:)" + std::string(64, '0') + "\"}", {}},
      {"all optional members",
       R"({"description":"d","author":"a","license":"MIT","created_at":"2024-02-29T23:59:59Z",)"
       R"("tags":)" +
           tagsOf(16) +
           R"(,"capabilities":["x-1"],"peers":["zul://a","zul://b/c"],)"
           R"("permissions":[],"extensions":{"org.example":{"free":[1,null]},"a.b.c":"x"}})",
       {}},
      {"same name twice, same bytes",
       "",
       {},
       "",
       "",
       false,
       Files{{"index.md", kIndex}, {"img/a.png", kImage}, {"img/a.png", kImage}}},
  };
}

}  // namespace zul::manifest::cases
