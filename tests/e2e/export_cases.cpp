// Writes every shared byte case into a folder for the DOSBox suite:
// C000.TXT, C001.TXT, ... hold the sources, INDEX.TXT maps each file to its
// case, one "C000.TXT name" a line. Names that fit 8.3 let DOSCOPY.EXE be
// handed the files as they are.
//
// Usage: e2e_export_cases DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/byte_cases.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void export_cases(const fs::path& dir) {
  fs::create_directories(dir);
  // Files left by an earlier, longer table would mislead whoever looks here.
  const std::regex ours("C[0-9]{3}\\.TXT|INDEX\\.TXT");
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (std::regex_match(entry.path().filename().string(), ours)) fs::remove(entry.path());
  }

  std::vector<e2e::ByteCase> cases = e2e::byte_cases();
  for (const auto& seeded : e2e::seeded_cases()) cases.push_back({seeded.name, e2e::seeded_source(seeded)});
  if (cases.size() > 1000) throw std::runtime_error("more cases than three digits can number");

  std::string index;
  for (size_t i = 0; i < cases.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "C%03zu.TXT", i);
    write_file(dir / file, cases[i].source);
    index += std::string(file) + " " + cases[i].name + "\n";
  }
  write_file(dir / "INDEX.TXT", index);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  try {
    export_cases(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
