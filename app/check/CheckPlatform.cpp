#include "app/check/CheckPlatform.h"

#include <cstdio>
#include <cstdlib>

CheckPlatform::CheckPlatform() : m_executableFolder(QtCorePlatform::ExecutableFolder()) {}

CheckPlatform::~CheckPlatform() = default;

std::string CheckPlatform::ExecutableFolder() { return m_executableFolder; }

bool CheckPlatform::AcquireSingleInstance() { return true; }  // never locks: see the class comment

long CheckPlatform::ShellOpen(const std::string&, const std::string&) { return 0; }

MsgResult CheckPlatform::MessageBox(const MessageBoxRequest& request) {
    std::fprintf(stderr, "%s\n", request.text.c_str());
    return request.defaultButton;
}

RegistryBackend& CheckPlatform::Registry() { return m_registry; }

void CheckPlatform::ReportBug(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
}

void CheckPlatform::LoadMainWindow() {}
void CheckPlatform::ShowMainWindow() {}
void CheckPlatform::CloseAllWindows() {}
void CheckPlatform::EndProcess() { std::exit(1); }
