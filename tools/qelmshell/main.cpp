#include <cstdio>

int main() {
  std::fprintf(stderr, "qelmshell: not available in this build yet\n");
  return 2;
}
