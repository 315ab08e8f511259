/* Serial ports of this machine under their platform names. compat_serial_attach makes
   "\\.\<name>" open the terminal device at tty_path, for instance the
   subordinate side of a pseudo-terminal whose other side a simulated device serves. The
   terminal is put in raw mode on open. Returns an id for compat_serial_detach, or -1 when the
   name is not of the form COMn. Not a platform call. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int compat_serial_attach(const char *name, const char *tty_path);
void compat_serial_detach(int id);

#ifdef __cplusplus
}
#endif
