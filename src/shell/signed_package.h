// An update package held to its signature before anything of it is used.
#pragma once

#include "core/shell_state.h"
#include "signature/package_manifest.h"

namespace qelm {
namespace shell {

// On a device that holds update keys, the update folder must carry SHA256.sig, signed with one
// of them, whose list names every file the updates will use with the hash of its content: with
// osUpdate the OS image the update will choose, and the bootloader it will choose with that
// one's CRC sidecar; in any case every file below APP_DATA. Every file the list names must be
// there. The files are hashed here already, before anything is written, so that a package that
// does not match its list writes nothing; the updates hash them again over the bytes they use.
//
// 1 when the package may be applied: it matches its list, which manifest then holds and the
// run's state points at; or the device holds no update key, and nothing is checked. 0 when the
// package is refused, which one trace line has told.
int AcceptUpdatePackage(Context& ctx, signature::PackageManifest& manifest, bool osUpdate);

// The updates are done with the package: the run lets go of its list.
void ReleaseUpdatePackage(Context& ctx, signature::PackageManifest& manifest);

}  // namespace shell
}  // namespace qelm
