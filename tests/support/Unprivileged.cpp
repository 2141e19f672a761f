/*
 * Gives up root in a forked child, groups first, because after setuid they can't be changed.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <unistd.h>

namespace TestSupport {

bool DropRootInChild() {
    if (geteuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0) return false;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return false;
    return geteuid() != 0;
}

}  // namespace TestSupport
