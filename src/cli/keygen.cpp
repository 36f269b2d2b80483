// zul keygen: a new Ed25519 identity in a private key file.
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "identity/key_file.h"
#include "identity/key_id.h"
#include "platform/flags.h"

namespace zul::cli {

Status commandKeygen(const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags("Usage: zul keygen [--out IDENTITY.json]", err);
  std::string path;
  // Without --out the key file is zul-identity.json, relative to the current directory.
  flags.String("out", &path, "zul-identity.json", "new private-key file");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (!flags.args().empty()) return Fail(usagef("keygen takes no positional arguments"));
  ZUL_ASSIGN_OR_RETURN(identity::KeyPair key, identity::GenerateKey());
  // The private key is written before anything is printed, so a failed write prints no public key.
  // Only the key id goes to the output.
  ZUL_RETURN_IF_ERROR(identity::WriteKey(path, key.private_key));
  out << "public key: " << key.key_id << "\nprivate key stored in: " << display(path) << "\n";
  return {};
}

}  // namespace zul::cli
