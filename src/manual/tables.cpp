/*
 * Holds three constant tables: the command actions, the hand-written synopses and the global
 * options. Each is handed out as a span over its static array, so the views stay valid for the
 * whole run. Entries are kept in the order the manual lists them.
 */
#include "manual/tables.h"

namespace zul::manual {
namespace {

// has_options is true only for the three index actions and for trust domain, whose synopses below
// are the only action synopses that show options.
constexpr ActionEntry kActions[] = {
    {"library", "list", false},         {"library", "verify", false},
    {"library", "remove", false},       {"config", "show", false},
    {"config", "get", false},           {"config", "set", false},
    {"config", "set-ca", false},        {"config", "add-location", false},
    {"config", "add-local-origin", false}, {"index", "sign", true},
    {"index", "inspect", true},         {"index", "verify", true},
    {"trust", "list", false},           {"trust", "add", false},
    {"trust", "remove", false},         {"trust", "domain", true},
};

// An empty action marks the command's own form. The first action of library, trust and config is
// shown in brackets as the word that may be left out.
constexpr SynopsisEntry kSynopses[] = {
    {"library", "list", "zul library [list]"},
    {"library", "verify", "zul library verify"},
    {"library", "remove", "zul library remove SHA256"},
    {"links", "", "zul links SHA256|zul://..."},
    {"discover", "", "zul discover [--fetch [--accept-tofu]] SHA256|zul://..."},
    {"index", "sign", "zul index sign --domain news.example --key IDENTITY.json --out PUBLIC_DIR CARTRIDGE..."},
    {"index", "inspect", "zul index inspect --domain news.example PUBLIC_DIR"},
    {"index", "verify", "zul index verify --domain news.example PUBLIC_DIR"},
    {"versions", "", "zul versions zul://...|SHA256"},
    {"trust", "list", "zul trust [list]"},
    {"trust", "add", "zul trust add PUBLIC_KEY"},
    {"trust", "remove", "zul trust remove PUBLIC_KEY"},
    {"trust", "domain", "zul trust domain [--accept-key-change] DOMAIN NAME"},
    {"config", "show", "zul config [show]"},
    {"config", "get", "zul config get KEY"},
    {"config", "set", "zul config set KEY VALUE"},
    {"config", "set-ca", "zul config set-ca CA_FILE.pem"},
    {"config", "add-location", "zul config add-location sha256:HASH HTTPS_URL"},
    {"config", "add-local-origin", "zul config add-local-origin HTTPS_ORIGIN IP:PORT"},
    {"doctor", "", "zul doctor"},
    {"version", "", "zul version"},
};

// The help for --data-dir names DIRECTORY, the value word that the usage line gives it.
constexpr GlobalEntry kGlobals[] = {
    {"--data-dir", "Use DIRECTORY as the data directory (see FILES)."},
    {"--offline", "Block DNS and HTTP: answer only from the local library."},
    {"--json", "Write machine-readable JSON where the command has a JSON form."},
};

}  // namespace

std::span<const ActionEntry> actionTable() { return kActions; }
std::span<const SynopsisEntry> synopsisTable() { return kSynopses; }
std::span<const GlobalEntry> globalTable() { return kGlobals; }

}  // namespace zul::manual
