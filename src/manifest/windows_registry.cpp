// The key store over the Windows registry. Built only for Windows.

#include <windows.h>

#include <string>

#include "manifest/registry.hpp"

namespace sorvane::manifest {

namespace {

// Converts UTF-8 to UTF-16 in two passes. The first call, with no buffer, returns the length in
// wchar_t, and the second fills a string of exactly that length. Empty text returns at once, since
// the call rejects a zero length.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Turns a registry status into an error with the system's text in UTF-8 and its trailing CR, LF
// and periods stripped, so a message ending in ".\r\n" loses all three. With no text it falls back
// to "registry error " and the number. Only ERROR_ACCESS_DENIED is tagged with ErrAccessDenied,
// which writeKey tests with Is.
errors::Error systemError(LSTATUS status) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), size, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  } else {
    text = "registry error " + std::to_string(status);
  }
  // FormatMessageW allocated the buffer itself, which is why its address is passed cast as a
  // pointer to pointer; LocalFree releases it before either return.
  if (buffer != nullptr) ::LocalFree(buffer);
  if (status == ERROR_ACCESS_DENIED) return errors::Error(ErrAccessDenied, text);
  return errors::Error::New(text);
}

HKEY handle(Key key) { return reinterpret_cast<HKEY>(key); }

class Registry final : public KeyStore {
 public:
  Key RootKey(Root root) override {
    return reinterpret_cast<Key>(root == Root::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
  }

  errors::Result<Key> CreateKey(Key parent, const std::string& name) override {
    HKEY key = nullptr;
    const LSTATUS status = ::RegCreateKeyExW(handle(parent), wide(name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return errors::Fail(systemError(status));
    return reinterpret_cast<Key>(key);
  }

  errors::Result<void> SetDefaultString(Key key, const std::string& value) override {
    const std::wstring text = wide(value);
    // REG_SZ data is sized in bytes and includes the terminating null: "ab" gives (2 + 1) * 2 = 6
    // bytes.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        ::RegSetValueExW(handle(key), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (status != ERROR_SUCCESS) return errors::Fail(systemError(status));
    return {};
  }

  void Close(Key key) override { ::RegCloseKey(handle(key)); }
};

}  // namespace

std::unique_ptr<KeyStore> WindowsRegistry() { return std::make_unique<Registry>(); }

}  // namespace sorvane::manifest
