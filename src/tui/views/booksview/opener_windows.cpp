// Opening a bookmark on Windows: the shell hands the URL to the program
// registered for its scheme, as one argument that no command interpreter
// reads, so "&", "|" or quotes in a URL reach the browser unchanged.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "sys/windows.hpp"
#include "tui/views/booksview/booksview.hpp"

namespace sorvane::tui::booksview {

errors::Result<void> StartURLOpener(const std::string& url) {
  const std::wstring target = sys::windows::Wide(url);
  // Handlers may be shell extensions, which need COM on the calling thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // ShellExecuteW returns a value above 32 on success; it does not wait for
  // the handler.
  const auto result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) ::CoUninitialize();
  // Below 33 the result is the error's code (31: nothing handles the scheme).
  if (result <= 32) {
    const std::string reason = result == SE_ERR_NOASSOC ? "no program opens this kind of address"
                                                        : sys::windows::ErrorText(static_cast<std::uint32_t>(result));
    return errors::Fail(errors::Error::New("error opening the URL: " + reason));
  }
  return {};
}

}  // namespace sorvane::tui::booksview
