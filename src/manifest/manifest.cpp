#include "manifest/manifest.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "manifest/companion.hpp"

namespace sorvane::manifest {

namespace {

using errors::Error;
using errors::Fail;
using errors::Result;

Error osError(std::string_view op, const std::string& path, int err) {
  return Error::New(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

json::Value commonMembers(const std::string& name, const std::string& description, const std::string& path,
                          const std::string& host_type) {
  json::Value out = json::Value::object();
  out["name"] = name;
  out["description"] = description;
  out["path"] = path;
  out["type"] = host_type;
  return out;
}

std::string_view keyPath(Kind kind) { return kind == Kind::kFirefox ? kFirefoxKeyPath : kChromeKeyPath; }

}  // namespace

FirefoxManifest NewFirefoxManifest(std::string host_path) {
  return FirefoxManifest{std::string(kHostName),
                         std::string(kDescription),
                         std::move(host_path),
                         std::string(kHostType),
                         {std::string(kFirefoxAddonID)}};
}

ChromeManifest NewChromeManifest(std::string host_path) {
  return ChromeManifest{std::string(kHostName),
                        std::string(kDescription),
                        std::move(host_path),
                        std::string(kHostType),
                        {std::string(kChromeOrigin1), std::string(kChromeOrigin2)}};
}

json::Value ToJSON(const FirefoxManifest& manifest) {
  json::Value out = commonMembers(manifest.Name, manifest.Description, manifest.Path, manifest.HostType);
  out["allowed_extensions"] = manifest.AllowedExtensions;
  return out;
}

json::Value ToJSON(const ChromeManifest& manifest) {
  json::Value out = commonMembers(manifest.Name, manifest.Description, manifest.Path, manifest.HostType);
  out["allowed_origins"] = manifest.AllowedOrigins;
  return out;
}

Result<std::string> Marshal(Kind kind, const std::string& host_path) {
  if (kind == Kind::kFirefox) return json::Dump(ToJSON(NewFirefoxManifest(host_path)));
  return json::Dump(ToJSON(NewChromeManifest(host_path)));
}

Result<void> installManifest(const std::string& path, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = fmt::format("{}.tmp-{}-{}", path, ::getpid(), counter++);
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("error creating manifest file while installing manifest: %w", osError("open", temp, errno));

  Result<void> written;
  while (written && !content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno != EINTR) written = Fail(osError("write", temp, errno));
      continue;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (written && ::fsync(fd) != 0) written = Fail(osError("sync", temp, errno));
  if (::close(fd) != 0 && written) written = Fail(osError("close", temp, errno));
  if (!written) {
    ::unlink(temp.c_str());
    return Fail("error writing manfiest file contents while installing manifest: %w", written.error());
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail("error creating manifest file while installing manifest: %w", osError("rename", temp, err));
  }
  return {};
}

Result<void> installManifestInternal(const std::string& manifest_path, const std::string& host_path, Kind kind,
                                     KeyStore* registry) {
  auto content = Marshal(kind, host_path);
  if (!content) return Fail("error marshalling manifest while installing manifest: %w", content.error());
  if (auto written = installManifest(manifest_path, *content); !written) return written;
  if (registry != nullptr) return writeKey(*registry, keyPath(kind), manifest_path);
  return {};
}

Result<void> InstallManifest(const std::string& manifest_path, const std::string& host_path, Kind kind) {
#ifdef _WIN32
  auto registry = WindowsRegistry();
  return installManifestInternal(manifest_path, host_path, kind, registry.get());
#else
  return installManifestInternal(manifest_path, host_path, kind, nullptr);
#endif
}

}  // namespace sorvane::manifest
