// image-file: turns survey's hex-byte text into the executable file it
// describes. Reads the text on standard input, writes one byte per two-digit
// word to the named file and makes the file executable. Anything but
// lower-case two-digit words and whitespace is refused, so a damaged image
// never becomes a file that looks whole.
//
// Usage: image-file OUTPUT < image-text
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: image-file OUTPUT < image-text\n";
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (is_space(text[i])) {
      i++;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !is_space(text[end])) end++;
    std::string word = text.substr(i, end - i);
    if (word.size() != 2 || digit_value(word[0]) < 0 || digit_value(word[1]) < 0) {
      std::cerr << "image-file: not a byte word: " << word << "\n";
      return 1;
    }
    bytes += static_cast<char>(digit_value(word[0]) * 16 + digit_value(word[1]));
    i = end;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (chmod(argv[1], 0755) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
