// krzscreen: shows what an operator's ANSI terminal would display for the
// bytes a program sent it, one 80 x 24 frame each time the screen is cleared.
#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Reads all of standard input into one string and plays it onto a character grid with a cursor. A
// clear sequence prints the grid before blanking it, and the end of the input prints what is left.
// Nothing scrolls or wraps.
constexpr int kRows = 24;
constexpr int kColumns = 80;
constexpr const char* kClearScreen = "\x1b[2J";

class Terminal {
 public:
  Terminal() { clear(); }

  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      // Tested before the general escape case, which would skip only the ESC and put "[2J" on the
      // screen as text.
      if (bytes.compare(i, 4, kClearScreen) == 0) {
        show_frame();
        clear();
        i += 4;
      } else if (bytes[i] == '\x1b') {
        i = move_cursor(bytes, i);
      } else if (bytes[i] == '\n') {
        row_ = std::min(row_ + 1, kRows - 1);
        column_ = 0;
        ++i;
      } else {
        put(bytes[i++]);
      }
    }
    show_frame();
  }

 private:
  // ESC [ row ; column f, both counted from 1.
  std::size_t move_cursor(const std::string& bytes, std::size_t i) {
    int row = 0, column = 0, consumed = 0;
    // sscanf does not count %n in its result and stores it only once the f has matched, so
    // consumed stays 0 for other sequences. ESC[5;10f gives row 4, column 9 and moves i on by 7.
    if (std::sscanf(bytes.c_str() + i, "\x1b[%d;%df%n", &row, &column, &consumed) == 2 &&
        consumed > 0) {
      row_ = std::clamp(row - 1, 0, kRows - 1);
      column_ = std::clamp(column - 1, 0, kColumns - 1);
      return i + static_cast<std::size_t>(consumed);
    }
    return i + 1;
  }

  void put(char c) {
    // Text past the last column is dropped; a byte outside printable ASCII still takes a cell.
    if (column_ < kColumns) lines_[row_][column_++] = (c >= 32 && c < 127) ? c : '?';
  }

  void clear() {
    // Also gives each line the 80 characters that put() indexes into.
    for (auto& line : lines_) line.assign(kColumns, ' ');
    row_ = column_ = 0;
  }

  void show_frame() {
    bool blank = true;
    for (const auto& line : lines_)
      blank = blank && line.find_first_not_of(' ') == std::string::npos;
    // A clear at the very start therefore prints no empty frame.
    if (blank) return;
    std::string border = "+" + std::string(kColumns, '-') + "+";
    std::cout << border << '\n';
    for (const auto& line : lines_) std::cout << '|' << line << "|\n";
    std::cout << border << '\n';
  }

  std::array<std::string, kRows> lines_;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fputs("usage: krzscreen < bytes\n  shows the screens an ANSI terminal displays\n",
               argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
    return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 64;
  }
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  Terminal terminal;
  terminal.feed(bytes);
  return 0;
}
