// The entry point of the keyring module. The module is loaded only when a
// password is first read from or written to the keyring, so that a program
// that never asks (most runs of the terminal checker) does not load libsecret,
// GIO and GObject at start-up.
#include "platform/keyring/SecretKeyring.h"

extern "C" __attribute__((visibility("default"))) Keyring* OmbrelCreateSecretKeyring() {
    return new SecretKeyring();
}
