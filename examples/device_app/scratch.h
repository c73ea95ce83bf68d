// SPDX-License-Identifier: MIT
// Creates a scratch directory, fills it, walks it and removes it again.
#ifndef DEVICE_APP_SCRATCH_H
#define DEVICE_APP_SCRATCH_H

namespace app
{

// dir is absolute and ends with '/', as bs_file_remove_dir requires.
bool exercise_scratch_dir(const char *dir);

} // namespace app

#endif
