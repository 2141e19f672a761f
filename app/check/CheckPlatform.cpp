/*
 * Reads the base class's executable folder once, then answers from that replaceable copy.
 */
#include "app/check/CheckPlatform.h"

CheckPlatform::CheckPlatform() : m_executableFolder(QtCorePlatform::ExecutableFolder()) {}

CheckPlatform::~CheckPlatform() = default;

std::string CheckPlatform::ExecutableFolder() { return m_executableFolder; }
