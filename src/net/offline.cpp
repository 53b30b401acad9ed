// The network operations of a build without an HTTP library.

#include "net/http.hpp"

namespace sorvane::net {

namespace {

const errors::Sentinel ErrNoHTTP{"this build of sorvane cannot reach the network"};

}  // namespace

Result<void> CheckLinks(const std::vector<std::string>& /*urls*/, const CheckSettings& /*settings*/,
                        const std::function<void(std::size_t, const LinkStatus&)>& /*done*/) {
  return errors::Fail(ErrNoHTTP);
}

Result<PageInfo> FetchPageInfo(const std::string& /*url*/, const PageSettings& /*settings*/) {
  return errors::Fail(ErrNoHTTP);
}

}  // namespace sorvane::net
