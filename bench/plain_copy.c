/* The floor for a copy through user space on Windows: 64 KiB ReadFile and
   WriteFile calls and nothing else. bench/run --wine sets doscopy.exe beside
   it. */
#include <windows.h>

int main(int argc, char** argv) {
  static char buffer[65536];
  HANDLE in, out;
  DWORD got, put;
  if (argc != 3) return 2;
  in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  out = CreateFileA(argv[2], GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 1;
  while (ReadFile(in, buffer, sizeof buffer, &got, 0) && got > 0) {
    if (!WriteFile(out, buffer, got, &put, 0) || put != got) return 1;
  }
  return 0;
}
