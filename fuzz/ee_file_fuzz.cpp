// The simulator's EE file: any content loads whole or fails with a reason, never half.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/ee_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In memory, rewritten in place: a file made afresh per input would cost more than the load.
    static const std::string path = "/dev/shm/molvex-ee-fuzz-" + std::to_string(::getpid()) + ".ee";
    static const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::abort();
    }
    k410sim::EeImage image = k410sim::DefaultEe();
    const k410sim::EeImage before = image;
    std::string error;
    switch (k410sim::LoadEeFile(path, image, &error)) {
    case k410sim::EeLoad::Loaded:
        if (size != k410sim::kEeFileSize || image.banks[0].size() != 404 || image.banks[1].size() != 368) {
            std::abort();
        }
        break;
    case k410sim::EeLoad::LoadedBackup:
        // A backup text holds both banks whole.
        if (image.banks[0].size() != 404 || image.banks[1].size() != 368) {
            std::abort();
        }
        break;
    case k410sim::EeLoad::Failed:
        if (error.empty() || image.banks != before.banks) {
            std::abort();
        }
        break;
    case k410sim::EeLoad::Missing:
        std::abort();
    }
    return 0;
}
