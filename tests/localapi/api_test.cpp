// Every operation of the local API on a real library: main paths and
// failures, with the exact status, code and message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "identity/key_id.h"
#include "platform/json_record.h"

namespace zul::localapi {
namespace {

using storage::testing::Edition;
using storage::testing::Unsigned;
using testing::Answer;
using testing::APITest;
using testing::FakeRequest;
using platform::Json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The hash goes straight into the address.
std::string Address(const std::string& hash) { return "zul://sha256/" + hash; }
// An unsigned cartridge of its own name and page.
std::string Page(const std::string& name, const std::string& body = "hello", const std::string& extra = "") {
  // Callers pass extra text that starts with a comma, as VersionsAndDiscovery does with a peers
  // member, so it adds members to the cartridge's manifest.
  Edition e;
  e.name = name;
  e.body = body;
  e.extra = extra;
  return Unsigned(e);
}

// A signed edition of the publication "log".
std::string Signed(const storage::testing::Publisher& publisher, int64_t version, const std::string& previous) {
  // Every edition belongs to the publication "log". previous names the hash of the edition before
  // it, and is empty for the first edition.
  Edition e;
  e.name = "log";
  e.version = version;
  e.previous = previous;
  return publisher.Pack(e);
}

// The hash is inserted without escaping, which holds for hex hashes and for the plain test strings
// below.
std::string HashBody(const std::string& hash) { return R"({"hash":")" + hash + R"("})"; }

TEST_F(APITest, RoutesAndMethods) {
  struct Case {
    const char* route;
    const char* method;
  };
  const Case routes[] = {
      {"status", "GET"},           {"library", "GET"},
      {"open", "POST"},            {"back", "POST"},
      {"forward", "POST"},         {"import", "POST"},
      {"remove", "POST"},          {"favorite", "POST"},
      {"versions", "GET"},         {"discovery", "GET"},
      {"identities", "GET"},       {"identities/trust", "POST"},
      {"identities/create", "POST"}, {"history/clear", "POST"},
      {"config/offline", "POST"},  {"config/preferences", "POST"},
  };
  for (const Case& c : routes) {
    // The wrong method is refused before the body is read.
    FakeRequest r;
    // Each route is sent with the method it does not accept.
    r.method = std::string(c.method) == "GET" ? "POST" : "GET";
    r.path = std::string("/api/") + c.route;
    r.body = "{}";
    Answer a = Send(r);
    EXPECT_EQ(a.status(), 405) << c.route;
    EXPECT_EQ(a.error(), "METHOD_NOT_ALLOWED method not allowed") << c.route;
    // The Allow header names the single method the route accepts.
    EXPECT_EQ(a.response.Get("Allow"), c.method) << c.route;
    EXPECT_EQ(r.read_calls, 0u) << c.route;
  }
  // Paths are matched exactly.
  for (const char* path : {"/api/status/", "/api/Status", "/api/", "/api/nothing", "/api/identities/", "/api//status",
                           "/api/config"}) {
    // A trailing slash, a change of case, an empty route, a double slash and a bare prefix of
    // longer routes all answer 404, because routes match only exactly.
    Answer a = Call("GET", path);
    EXPECT_EQ(a.status(), 404) << path;
    EXPECT_EQ(a.error(), "NOT_FOUND API operation not found") << path;
  }
}

TEST_F(APITest, Status) {
  Answer a = Get("status");
  ASSERT_EQ(a.status(), 200);
  EXPECT_EQ(a.response.Get("Content-Type"), "application/json; charset=utf-8");
  // Top-level members come out in sorted order.
  EXPECT_THAT(a.keys(), ElementsAre("config", "format", "network_consulted", "protocol", "software"));
  EXPECT_EQ(a["software"].text(), "0.0.5-alpha");
  EXPECT_EQ(a["protocol"].text(), "zul/1");
  EXPECT_EQ(a["format"].as_int(), 1);
  EXPECT_FALSE(a["network_consulted"].as_bool());
  // The config member is the library's current configuration, serialized the same way.
  EXPECT_EQ(a["config"], platform::ToJson(library_->Config()));
}

TEST_F(APITest, OpenBackAndForward) {
  const std::string a = Store(Page("alpha", "first"));
  const std::string b = Store(Page("beta", "second"));

  Answer first = Post("open", R"({"uri":")" + Address(a) + R"("})");
  ASSERT_EQ(first.status(), 200) << first.response.body;
  EXPECT_EQ(first["uri"].text(), Address(a));
  EXPECT_EQ(first["object"].find("hash")->text(), a);
  // Page builds unsigned cartridges, so the state is UNSIGNED.
  EXPECT_EQ(first["state"].text(), "UNSIGNED");
  EXPECT_EQ(first["file"].text(), "index.md");
  // A map: members in sorted order, nested objects too, and links to the
  // page instead of its HTML.
  EXPECT_THAT(first.keys(), ElementsAre("content_url", "cover_url", "document", "expanded_size", "export_url",
                                        "file", "file_count", "from_cache", "head", "location", "manifest",
                                        "object", "offline", "raw_manifest", "state", "trusted", "uri", "zip_size"));
  const auto& object_members = first["object"].members();
  EXPECT_TRUE(std::is_sorted(object_members.begin(), object_members.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; }));
  EXPECT_EQ(first["document"].find("html"), nullptr);
  // Content, cover and export are each reached through a ticket URL on the server's own origin.
  EXPECT_THAT(first["content_url"].text(), StartsWith(server_->Origin() + "/content?ticket="));
  EXPECT_THAT(first["cover_url"].text(), StartsWith(server_->Origin() + "/cover?ticket="));
  EXPECT_THAT(first["export_url"].text(), StartsWith(server_->Origin() + "/export?ticket="));

  // After this second open the history holds a then b, which gives back and forward something to
  // move between.
  ASSERT_EQ(Post("open", R"({"uri":")" + Address(b) + R"("})").status(), 200);
  // back and forward ignore any body.
  Answer back = Post("back", "not json");
  ASSERT_EQ(back.status(), 200);
  EXPECT_EQ(back["object"].find("hash")->text(), a);
  Answer forward = Post("forward");
  ASSERT_EQ(forward.status(), 200);
  EXPECT_EQ(forward["object"].find("hash")->text(), b);
}

// A page is kept once rendered; its content ticket must still answer 404
// once the object is removed through the API.
TEST_F(APITest, ContentTicketAfterRemove) {
  const std::string hash = Store(Page("alpha", "first"));
  Answer opened = Post("open", R"({"uri":")" + Address(hash) + R"("})");
  ASSERT_EQ(opened.status(), 200) << opened.response.body;
  const std::string url = opened["content_url"].text();
  const std::string prefix = server_->Origin() + "/content?ticket=";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  auto content = [&] {
    FakeRequest r;
    r.path = "/content";
    r.query = {{"ticket", url.substr(prefix.size())}};
    r.headers = {{"Host", server_->Origin().substr(std::string("http://").size())}};
    http::Response w;
    server_->Handle(r, w);
    return w;
  };
  // The same ticket answers twice, so reading a page does not use up its ticket.
  for (int i = 0; i < 2; ++i) {
    http::Response w = content();
    EXPECT_EQ(w.status, 200);
    EXPECT_NE(w.body.find("first"), std::string::npos);
  }
  ASSERT_EQ(Post("remove", HashBody(hash)).status(), 200);
  http::Response w = content();
  EXPECT_EQ(w.status, 404);
  // The error body is exact, down to the trailing newline.
  EXPECT_EQ(w.body, "{\"error\":{\"code\":\"NOT_FOUND\",\"message\":\"object not found\"}}\n");
}

TEST_F(APITest, OpenFailures) {
  // No object with this hash is ever stored.
  const std::string missing(64, 'd');
  struct Case {
    const char* route;
    std::string body;
    std::string error;  // "CODE message", status 400 for all
  };
  // The fixture library is offline, so a valid address that is not stored answers OFFLINE_MISS
  // even when an update is asked for. Unknown members, wrong types, two concatenated documents and
  // an empty body all fail as INVALID_JSON.
  const Case cases[] = {
      // No earlier or later entry: the service's NO_HISTORY classifies as a
      // network error.
      {"back", "", "NETWORK_ERROR publication could not be opened"},
      {"forward", "", "NETWORK_ERROR publication could not be opened"},
      {"open", R"({"uri":"http://example.com/"})", "INVALID_URI publication could not be opened"},
      {"open", R"({"uri":")" + Address(missing) + R"("})", "OFFLINE_MISS publication could not be opened"},
      {"open", R"({"uri":"zul://sha256/)" + missing + R"(","update":true})",
       "OFFLINE_MISS publication could not be opened"},
      {"open", R"({"uri":"x","extra":1})", "INVALID_JSON invalid request JSON"},
      {"open", R"({"uri":5})", "INVALID_JSON invalid request JSON"},
      {"open", R"({"uri":"x"}{"uri":"y"})", "INVALID_JSON request must contain one JSON document"},
      {"open", "", "INVALID_JSON invalid request JSON"},
  };
  for (const Case& c : cases) {
    Answer a = Post(c.route, c.body);
    EXPECT_EQ(a.status(), 400) << c.route << " " << c.body;
    EXPECT_EQ(a.error(), c.error) << c.route << " " << c.body;
  }
}

TEST_F(APITest, LibraryListing) {
  const std::string small = Store(Page("small", "s"));
  const std::string large = Store(Page("large", std::string(5000, 'x')));
  ASSERT_EQ(Post("favorite", HashBody(large)).status(), 200);
  // Only small is opened, so only small gets a last access time and a history entry.
  ASSERT_EQ(Post("open", R"({"uri":")" + Address(small) + R"("})").status(), 200);

  // Sorting by size puts the smaller object first.
  Answer a = Get("library", {{"sort", "size"}});
  ASSERT_EQ(a.status(), 200);
  EXPECT_THAT(a.keys(), ElementsAre("config", "favorites", "history", "objects", "recent"));
  const auto& objects = a["objects"].items();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].find("object")->find("hash")->text(), small);
  EXPECT_EQ(objects[1].find("object")->find("hash")->text(), large);
  std::vector<std::string> keys;
  for (const auto& [k, v] : objects[0].members()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("cover_url", "export_url", "favorite", "last_access", "object"));
  EXPECT_FALSE(objects[0].find("favorite")->as_bool());
  EXPECT_TRUE(objects[1].find("favorite")->as_bool());
  // Always present; empty when never opened.
  EXPECT_THAT(objects[0].find("last_access")->text(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  // large was stored and made a favourite but never opened, so its last_access is empty.
  EXPECT_EQ(objects[1].find("last_access")->text(), "");
  EXPECT_THAT(objects[0].find("cover_url")->text(), StartsWith(server_->Origin() + "/cover?ticket="));
  EXPECT_THAT(objects[0].find("export_url")->text(), StartsWith(server_->Origin() + "/export?ticket="));
  ASSERT_EQ(a["favorites"].items().size(), 1u);
  EXPECT_EQ(a["favorites"].items()[0].find("hash")->text(), large);
  ASSERT_EQ(a["history"].items().size(), 1u);
  ASSERT_EQ(a["recent"].items().size(), 1u);
  EXPECT_EQ(a["config"], platform::ToJson(library_->Config()));

  // Every listing issues fresh tickets; the search narrows the objects.
  Answer again = Get("library", {{"q", "  LARGE "}});
  ASSERT_EQ(again["objects"].items().size(), 1u);
  const Json& row = again["objects"].items()[0];
  EXPECT_EQ(row.find("object")->find("hash")->text(), large);
  // Compared with the first listing's ticket for the same object, the new ticket differs.
  EXPECT_NE(row.find("cover_url")->text(), objects[1].find("cover_url")->text());
}

TEST_F(APITest, RemoveAndFavorite) {
  // The favourite's name below, "Title", comes from the default Unsigned edition.
  const std::string hash = Store(Unsigned());
  // A favourite twice: added, then removed.
  for (size_t want : {1u, 0u}) {
    Answer a = Post("favorite", HashBody(hash));
    ASSERT_EQ(a.status(), 200) << a.response.body;
    EXPECT_EQ(a.response.body, "{\"ok\":true}\n");
    auto state = library_->BrowserState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->favorites.size(), want);
    if (want) {
      const storage::Favorite& f = state->favorites.begin()->second;
      EXPECT_EQ(f.uri, Address(hash));
      EXPECT_EQ(f.name, "Title");
      EXPECT_EQ(f.hash, hash);
    }
  }
  ASSERT_EQ(Post("remove", HashBody(hash)).status(), 200);
  EXPECT_EQ(library_->List()->size(), 0u);

  struct Case {
    const char* route;
    std::string body;
    int status;
    std::string error;
  };
  // After removal, both the stored hash and a malformed hash answer 404, not 400. Only malformed
  // request bodies, meaning an unknown member or an array, answer 400.
  const Case cases[] = {
      {"remove", HashBody(hash), 404, "NOT_FOUND object not found"},
      {"remove", HashBody("not a hash"), 404, "NOT_FOUND object not found"},
      {"favorite", HashBody(hash), 404, "NOT_FOUND object not found"},
      {"favorite", HashBody(""), 404, "NOT_FOUND object not found"},
      {"remove", R"({"hash":"x","name":"y"})", 400, "INVALID_JSON invalid request JSON"},
      {"favorite", "[]", 400, "INVALID_JSON invalid request JSON"},
  };
  for (const Case& c : cases) {
    Answer a = Post(c.route, c.body);
    EXPECT_EQ(a.status(), c.status) << c.route << " " << c.body;
    EXPECT_EQ(a.error(), c.error) << c.route << " " << c.body;
  }
}

TEST_F(APITest, VersionsAndDiscovery) {
  storage::testing::Publisher publisher;
  const std::string v1 = Signed(publisher, 1, "");
  const std::string v1_hash = Store(v1);
  // The second edition names the first edition's hash as its previous.
  const std::string v2_hash = Store(Signed(publisher, 2, v1_hash));
  // The peer's hash is never stored, so that reference cannot be available.
  const std::string peer = Address(std::string(64, 'e'));
  const std::string plain = Store(Page("news", "hello", R"(,"peers":[")" + peer + R"(",")" + Address(v1_hash) + R"("])"));

  // Asking with the first edition's hash still reports the second edition as head.
  Answer signed_versions = Get("versions", {{"hash", v1_hash}});
  ASSERT_EQ(signed_versions.status(), 200) << signed_versions.response.body;
  EXPECT_THAT(signed_versions.keys(), ElementsAre("head", "versions"));
  EXPECT_EQ(signed_versions["head"].find("hash")->text(), v2_hash);
  EXPECT_EQ(signed_versions["head"].find("version")->as_int(), 2);
  ASSERT_EQ(signed_versions["versions"].items().size(), 2u);
  // Editions are listed oldest first.
  EXPECT_EQ(signed_versions["versions"].items()[0].find("hash")->text(), v1_hash);

  // An unsigned object: no editions, and a head with zero fields.
  Answer unsigned_versions = Get("versions", {{"hash", plain}});
  ASSERT_EQ(unsigned_versions.status(), 200);
  // An unsigned object answers 200 with an empty list and a default head, not an error.
  EXPECT_EQ(unsigned_versions["versions"], Json::Array());
  EXPECT_EQ(unsigned_versions["head"], platform::ToJson(storage::Head{}));

  // References come in manifest order. The stored one carries the local hash it resolved to.
  Answer references = Get("discovery", {{"hash", plain}});
  ASSERT_EQ(references.status(), 200);
  const auto& list = references["references"].items();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].find("uri")->text(), peer);
  EXPECT_FALSE(list[0].find("available")->as_bool());
  EXPECT_TRUE(list[1].find("available")->as_bool());
  EXPECT_EQ(list[1].find("local_hash")->text(), v1_hash);

  const std::string missing(64, 'f');
  struct Case {
    const char* route;
    std::vector<std::pair<std::string, std::string>> query;
    std::string error;
  };
  // A missing hash, a missing hash parameter and a path-like hash all answer 404, each with its
  // route's own message.
  const Case cases[] = {
      {"versions", {{"hash", missing}}, "NOT_FOUND object not found"},
      {"versions", {}, "NOT_FOUND object not found"},
      {"discovery", {{"hash", missing}}, "NOT_FOUND references unavailable"},
      {"discovery", {{"hash", "../x"}}, "NOT_FOUND references unavailable"},
  };
  for (const Case& c : cases) {
    Answer a = Get(c.route, c.query);
    EXPECT_EQ(a.status(), 404) << c.route;
    EXPECT_EQ(a.error(), c.error) << c.route;
  }
}

TEST_F(APITest, Identities) {
  // The create route ignores its body.
  Answer created = Post("identities/create", "ignored");
  ASSERT_EQ(created.status(), 200);
  EXPECT_THAT(created.keys(), ElementsAre("public_key"));
  const std::string key = created["public_key"].text();
  ASSERT_THAT(key, StartsWith("ed25519:"));
  // The key file is named after the part of the identifier after "ed25519:", which is 8 characters
  // long.
  EXPECT_TRUE(std::filesystem::exists(dir_ / ("keys/" + key.substr(8) + ".json")));

  Answer trusted = Post("identities/trust", R"({"public_key":")" + key + R"(","trusted":true})");
  ASSERT_EQ(trusted.status(), 200) << trusted.response.body;
  Answer listed = Get("identities");
  ASSERT_EQ(listed.status(), 200);
  ASSERT_EQ(listed["identities"].items().size(), 1u);
  EXPECT_EQ(listed["identities"].items()[0].find("public_key")->text(), key);
  EXPECT_TRUE(listed["identities"].items()[0].find("trusted")->as_bool());

  // A malformed identifier and a missing one both answer INVALID_PUBLIC_KEY, while a public_key of
  // the wrong type answers INVALID_JSON.
  for (std::string body : {R"({"public_key":"ed25519:nope","trusted":true})", R"({"trusted":false})"}) {
    Answer a = Post("identities/trust", body);
    EXPECT_EQ(a.status(), 400) << body;
    EXPECT_EQ(a.error(), "INVALID_PUBLIC_KEY invalid key") << body;
  }
  EXPECT_EQ(Post("identities/trust", R"({"public_key":true})").error(), "INVALID_JSON invalid request JSON");

  // A data directory where keys cannot be written.
  std::filesystem::remove_all(dir_ / "keys");
  // A plain file put in place of the keys directory makes key creation fail with 500.
  storage::testing::WriteText(dir_ / "keys", "not a directory");
  Answer failed = Post("identities/create");
  EXPECT_EQ(failed.status(), 500);
  EXPECT_EQ(failed.error(), "KEY_ERROR identity creation failed");
}

TEST_F(APITest, ClearHistoryKeepsTheSessionList) {
  const std::string a = Store(Page("alpha"));
  const std::string b = Store(Page("beta"));
  ASSERT_EQ(Post("open", R"({"uri":")" + Address(a) + R"("})").status(), 200);
  ASSERT_EQ(Post("open", R"({"uri":")" + Address(b) + R"("})").status(), 200);
  ASSERT_EQ(library_->BrowserState()->history.size(), 2u);

  Answer cleared = Post("history/clear", "ignored");
  ASSERT_EQ(cleared.status(), 200);
  EXPECT_EQ(cleared.response.body, "{\"ok\":true}\n");
  // Clearing removes the stored history but keeps the recent list, and back still moves from b to
  // a.
  EXPECT_TRUE(library_->BrowserState()->history.empty());
  EXPECT_EQ(library_->BrowserState()->recent.size(), 2u);
  Answer back = Post("back");
  ASSERT_EQ(back.status(), 200);
  EXPECT_EQ(back["object"].find("hash")->text(), a);
}

TEST_F(APITest, BrowserStateFailures) {
  const std::string hash = Store(Unsigned());
  // The browser state file is damaged, so every route that reads it answers 500 with a message
  // naming that route's own action.
  storage::testing::WriteText(dir_ / "indexes/browser.json", "{damaged");
  struct Case {
    const char* method;
    const char* route;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"GET", "library", "", "STATE_ERROR library failed"},
      {"POST", "favorite", HashBody(hash), "STATE_ERROR favorite failed"},
      {"POST", "history/clear", "", "STATE_ERROR history clear failed"},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.method, std::string("/api/") + c.route, c.body);
    EXPECT_EQ(a.status(), 500) << c.route;
    EXPECT_EQ(a.error(), c.error) << c.route;
  }
}

TEST_F(APITest, Offline) {
  // Offline is switched off first and then on, and each value is checked both in memory and in the
  // file on disk.
  for (bool offline : {false, true}) {
    Answer a = Post("config/offline", offline ? R"({"offline":true})" : R"({"offline":false})");
    ASSERT_EQ(a.status(), 200);
    EXPECT_EQ(a.response.body, offline ? "{\"offline\":true}\n" : "{\"offline\":false}\n");
    EXPECT_EQ(library_->Config().offline, offline);
    EXPECT_EQ(storage::loadConfig(dir_.path())->offline, offline);
  }
  // The value must be a JSON boolean; a string is refused as malformed.
  EXPECT_EQ(Post("config/offline", R"({"offline":"yes"})").error(), "INVALID_JSON invalid request JSON");
}

TEST_F(APITest, Preferences) {
  const storage::Config before = library_->Config();
  struct Case {
    std::string body;
    int status;
    std::string error;
    void (*change)(storage::Config&);
  };
  const Case cases[] = {
      {R"({"library_sort":"size"})", 200, "", [](storage::Config& c) { c.library_sort = "size"; }},
      {R"({"persist_history":false})", 200, "", [](storage::Config& c) { c.persist_history = false; }},
      {R"({"theme":"dark","library_layout":"gallery","external_links":"block","persist_history":true})", 200, "",
       [](storage::Config& c) {
         c.theme = "dark";
         c.library_layout = "gallery";
         c.external_links = "block";
         c.persist_history = true;
       }},
      // Empty texts and null leave members alone.
      {R"({"theme":"","library_sort":"","persist_history":null})", 200, "", [](storage::Config&) {}},
      {"{}", 200, "", [](storage::Config&) {}},
      {R"({"theme":"neon"})", 400, "CONFIG_ERROR configuration rejected", nullptr},
      {R"({"library_sort":"random"})", 400, "CONFIG_ERROR configuration rejected", nullptr},
      {R"({"offline":true})", 400, "INVALID_JSON invalid request JSON", nullptr},
      {"", 400, "INVALID_JSON invalid request JSON", nullptr},
  };
  for (const Case& c : cases) {
    // The starting configuration is restored before each case, so the cases do not depend on each
    // other.
    ASSERT_TRUE(library_->SaveConfig(before));
    Answer a = Post("config/preferences", c.body);
    EXPECT_EQ(a.status(), c.status) << c.body;
    EXPECT_EQ(a.error(), c.error) << c.body;
    storage::Config want = before;
    // Cases with no change function expect the configuration to stay exactly as before.
    if (c.change) c.change(want);
    const Json want_json = platform::ToJson(want);
    // The answer is the whole saved configuration; a rejection saves nothing.
    if (c.status == 200) {
      EXPECT_EQ(a.json, want_json) << c.body;
    }
    // Both the in-memory and the on-disk configuration must match, so a rejected case leaves both
    // at the starting values. offline is not accepted here at all and must go through
    // config/offline.
    EXPECT_EQ(platform::ToJson(library_->Config()), want_json) << c.body;
    EXPECT_EQ(platform::ToJson(*storage::loadConfig(dir_.path())), want_json) << c.body;
  }
}

// The browser runs for hours beside other zul processes: a switch in the
// interface must not undo what `zul config set` wrote meanwhile.
TEST_F(APITest, SwitchesKeepChangesMadeByAnotherProcess) {
  // A second library handle on the same directory writes the configuration the way another process
  // would.
  auto other = storage::testing::MustOpen(dir_.path());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->UpdateConfig([](storage::Config& c) -> Status {
    c.request_timeout_ms = 12345;
    return {};
  }));
  ASSERT_EQ(Post("config/offline", R"({"offline":false})").status(), 200);
  ASSERT_EQ(Post("config/preferences", R"({"theme":"dark"})").status(), 200);
  const auto saved = storage::loadConfig(dir_.path());
  ASSERT_TRUE(saved);
  // Both API switches succeeded after the other write, yet the timeout survives, so each switch
  // must change the stored configuration rather than write back the server's own older copy.
  EXPECT_EQ(saved->request_timeout_ms, 12345);
  EXPECT_FALSE(saved->offline);
  EXPECT_EQ(saved->theme, "dark");
}

}  // namespace
}  // namespace zul::localapi
