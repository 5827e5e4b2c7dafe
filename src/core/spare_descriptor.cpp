#include "core/spare_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace skarvion {

SpareDescriptor::SpareDescriptor() {
    refill();
}

SpareDescriptor::~SpareDescriptor() {
    release();
}

void SpareDescriptor::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool SpareDescriptor::refill() {
    if (fd_ >= 0) return true;
    // Whoever lent it may rely on errno still telling what went wrong in between.
    const int saved = errno;
    fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    errno = saved;
    return fd_ >= 0;
}

SpareDescriptor::Lend::Lend(SpareDescriptor& spare) : spare_(spare) {
    spare_.release();
}

SpareDescriptor::Lend::~Lend() {
    spare_.refill();
}

}  // namespace skarvion
