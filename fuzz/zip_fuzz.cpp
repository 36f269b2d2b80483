// ParseZIP on arbitrary bytes. An accepted payload, written again, reads
// back as the same files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cartridge/error.h"
#include "cartridge/zip.h"
#include "crc_repair.h"

using namespace zul::cartridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const zul::Result<std::vector<File>> files = ParseZIP(input);
  if (!files) {
    if (!zul::errors::CodeOf(files.error())) __builtin_trap();  // every refusal is coded
    return 0;
  }
  // The writer also bounds manifest.json and signature.sig, which the reader
  // leaves to later checks, so it may refuse what the reader took.
  const zul::Result<std::string> again = BuildZIP(*files, kMethodDeflate);
  if (!again) return 0;
  const zul::Result<std::vector<File>> back = ParseZIP(*again);
  if (!back || back->size() != files->size()) __builtin_trap();
  for (size_t i = 0; i < files->size(); i++) {
    if ((*back)[i].name != (*files)[i].name || (*back)[i].data != (*files)[i].data) __builtin_trap();
  }
  return 0;
}

// Three mutations in four get the CRCs of their stored entries repaired.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 4 != 0) zul::fuzz::RepairStoredZIP(data, size);
  return size;
}
