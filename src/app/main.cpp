#include <cstdio>

int main() {
  std::fputs("0.0.47\n", stdout);
  return 0;
}
