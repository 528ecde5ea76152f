// Turns every file under a folder into a C++ byte table, so the program
// serves its interface from memory and never reads it from disk.
//   embed_web <folder> <output.cpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Exits with 2 on wrong usage; otherwise it writes one byte array per file and a table of names
// and sizes into the output file.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_web <folder> <output.cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Sorting fixes the order, and with it each file's array number, so the same folder always gives
  // the same output.
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Generated from web/ at build time.\n#include \"core/embedded.hpp\"\n\n"
      << "namespace tovel {\nnamespace {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out << "const unsigned char file" << i << "[] = {";
    for (size_t j = 0; j < bytes.size(); ++j) {
      if (j % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(bytes[j])) << ",";
    }
    // A trailing 0 keeps an empty file's array non-empty, which C++ requires; the size in the
    // table leaves it out.
    out << "0};\n";
  }
  out << "const EmbeddedFile table[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::string name = fs::relative(files[i], root).generic_string();
    std::uintmax_t size = fs::file_size(files[i]);
    out << "  {\"" << name << "\", std::string_view(reinterpret_cast<const char*>(file" << i
        << "), " << size << ")},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embeddedFiles() { return table; }\n\n}  // namespace tovel\n";

  const fs::path target = argv[2];
  // The output's folder is created first, so writing into a fresh build tree succeeds.
  fs::create_directories(target.parent_path());
  // Only rewrite when the content changed, so unchanged builds stay quiet.
  std::string text = out.str();
  // A missing target reads as empty, so the first run always writes.
  std::ifstream old(target, std::ios::binary);
  std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous != text) {
    std::ofstream(target, std::ios::binary) << text;
  }
  return 0;
}
