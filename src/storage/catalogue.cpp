// Reading the catalogue and the object files, and removing objects.
#include <fmt/format.h>

#include <algorithm>

#include "platform/digest.h"
#include "platform/fs.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"

namespace zul::storage {

Result<std::pair<evaluation::Cartridge, Object>> Library::Get(const std::string& hash) {
  ZUL_ASSIGN_OR_RETURN(Object object, withLock(platform::Context(), [&] {
                         return refresh(Records::kCatalogue, [&]() -> Result<Object> {
                           auto it = library_.objects.find(hash);
                           if (it == library_.objects.end()) return Fail(NotFound());
                           return it->second;
                         });
                       }));
  ZUL_ASSIGN_OR_RETURN(evaluation::Cartridge cartridge, readObject(hash));
  return std::make_pair(std::move(cartridge), std::move(object));
}

Result<std::vector<Object>> Library::List() {
  ZUL_ASSIGN_OR_RETURN(std::vector<Object> objects, withLock(platform::Context(), [&] {
                         return refresh(Records::kCatalogue, [&]() -> Result<std::vector<Object>> {
                           std::vector<Object> copy;
                           copy.reserve(library_.objects.size());
                           for (const auto& [hash, object] : library_.objects) copy.push_back(object);
                           return copy;
                         });
                       }));
  // Sorted by the catalogue key, which is the record's hash.
  std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.hash < b.hash; });
  return objects;
}

Status Library::ForEachObject(const std::function<void(const Object&)>& visit) {
  return ReadObjects([&](const std::vector<const Object*>& records) {
    for (const Object* object : records) visit(*object);
  });
}

Status Library::ReadObjects(const std::function<void(const std::vector<const Object*>&)>& use) {
  return withLock(platform::Context(), [&] {
    return refresh(Records::kCatalogue, [&]() -> Status {
      // The catalogue is keyed by the record's hash, so this is hash order.
      std::vector<const Object*> records;
      records.reserve(library_.objects.size());
      for (const auto& [hash, object] : library_.objects) records.push_back(&object);
      use(records);
      return {};
    });
  });
}

Result<std::string> Library::Export(const std::string& hash) const {
  ZUL_ASSIGN_OR_RETURN(evaluation::Cartridge cartridge, readObject(hash));
  return std::move(cartridge.original);
}

Result<evaluation::Cartridge> Library::readObject(const std::string& hash) const {
  if (!validObjectHash(hash)) return Fail("invalid object hash");
  // An object is at most the cartridge limit: a longer file cannot hash to
  // its name and is read no further.
  auto bytes = dir_.ReadPrefix(objectName(hash), evaluation::kReadFileLimit);
  if (!bytes) {
    if (platform::IsNotExist(bytes.error())) return Fail(NotFound());
    return Fail(bytes.error());
  }
  if (platform::Sha256Hex(*bytes) != hash) {
    return Fail(errors::Wrap(ObjectIntegrity(), "", fmt::format(": stored bytes do not match {}", hash)));
  }
  auto parsed = evaluation::Parse(*bytes);
  if (!parsed) return Fail(errors::Wrap(ObjectIntegrity(), "", ": " + parsed.error().message()));
  return std::move(*parsed);
}

Status Library::Remove(const std::string& hash) {
  if (!validObjectHash(hash)) return Fail("invalid object hash");
  return withLock(platform::Context(), [&] {
    return refresh(Records::kCatalogue, [&]() -> Status {
      if (library_.objects.find(hash) == library_.objects.end()) return Fail(NotFound());
      // A file already gone is removed: a removal interrupted after the
      // delete is finished by the next one.
      ZUL_RETURN_IF_ERROR(dir_.Remove(objectName(hash)));
      library_cache_.forget();
      library_.objects.erase(hash);
      return saveCatalogue();
    });
  });
}

}  // namespace zul::storage
