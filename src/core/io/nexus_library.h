#pragma once
// The NeXus and HDF5 libraries are opened on first use, not when the program
// starts. Together with HDF4, curl, TLS, Kerberos and LDAP, which they bring
// along, they are about half of the start-up time of a command-line run that
// never touches a NeXus file.
//
// The NeXus and HDF5 routines the readers and writers call are defined in
// nexus_library.cpp with the libraries' own names and prototypes; each looks
// up the library's routine at its first call and passes its arguments on.
// The library's type and class handles (H5T_NATIVE_DOUBLE and the like) are
// copied from the library after its first successful H5open, which the
// library's headers call before every use of one. These definitions are hidden inside the
// program, so the libraries' own calls still reach the libraries.

namespace dravone {

// Opens both libraries unless they are open already. Throws std::runtime_error
// naming the library when one cannot be opened. A forked reader calls it in
// the parent first, so that each child does not open them anew.
void LoadNexusLibraries();

} // namespace dravone
