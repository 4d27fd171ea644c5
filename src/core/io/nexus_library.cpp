/*
 * Loads the NeXus and HDF5 shared libraries at run time with dlopen and defines, under the
 * libraries' own C names, routines that forward each call to the library's routine of the same
 * name. OpenLibraries opens both handles once for the run; each forwarding routine looks up its
 * target with dlsym on its first call and keeps the pointer in a function-local static. H5open
 * also copies the library's global type and property-class handles into this file's variables,
 * which the HDF5 header macros read. LoadNexusLibraries lets callers force the loading early, so a
 * missing library shows up before any file is touched.
 */
#include "io/nexus_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

// The forwarding definitions below carry the libraries' names; hidden, they
// stay inside the program and never take the place of the libraries' own
// routines for the libraries themselves.
#pragma GCC visibility push(hidden)
#include <hdf5.h>
#include <napi.h>
#pragma GCC visibility pop

namespace dravone {
namespace {

// Two levels make the preprocessor expand the argument before # turns it into text, so a name that
// napi.h maps by macro is looked up under its mapped name.
#define DRAVONE_NAME_TEXT(name) #name
#define DRAVONE_SYMBOL_TEXT(name) DRAVONE_NAME_TEXT(name) // after NXopen -> nxiopen_ and the like

// The dlopen handles, null until opened; nothing here ever closes them.
struct Libraries {
  void *nexus = nullptr;
  void *hdf5 = nullptr;
};

void *OpenLibrary(const char *soname) {
  // RTLD_NOW resolves all of the library's references at load time, so an unresolved dependency
  // fails here and not at some later call; RTLD_LOCAL keeps its symbols from serving libraries
  // loaded later, and they are reached only through dlsym on this handle.
  void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror can return null, and the reason is then left out of the message.
    const char *why = ::dlerror();
    throw std::runtime_error(std::string("Cannot load the library ") + soname +
                             " that reads and writes NeXus and HDF5 files" +
                             (why ? std::string(": ") + why : std::string()));
  }
  return handle;
}

// Opened once for the run; a failure is reported again at every later use.
const Libraries &OpenLibraries() {
  static std::once_flag once;
  static Libraries libraries;
  static std::string failure;
  // Concurrent first callers wait until the loading is finished.
  std::call_once(once, [] {
    try {
      // If HDF5 loads but NeXus does not, the HDF5 handle stays set, but the stored failure still
      // makes every call throw.
      libraries.hdf5 = OpenLibrary(DRAVONE_HDF5_LIBRARY);
      libraries.nexus = OpenLibrary(DRAVONE_NEXUS_LIBRARY);
    } catch (const std::exception &e) {
      // The exception is caught inside the lambda so that call_once counts as done; were it to
      // escape, the flag would stay unset and the next call would try loading again.
      failure = e.what();
    }
  });
  // An empty failure means both libraries opened.
  if (!failure.empty())
    throw std::runtime_error(failure);
  return libraries;
}

void *Symbol(void *library, const char *name) {
  // dlsym on a handle searches that library and the libraries it depends on.
  void *address = ::dlsym(library, name);
  if (!address)
    throw std::runtime_error(std::string("The NeXus/HDF5 library has no routine ") + name);
  return address;
}

// The library's routine `name` as a pointer of the type of our declaration.
template <typename Fn> Fn Routine(void *Libraries::*library, const char *name) {
  // The pointer to member picks the hdf5 or nexus handle; POSIX requires a void pointer from dlsym
  // to convert to a function pointer.
  return reinterpret_cast<Fn>(Symbol(OpenLibraries().*library, name));
}

} // namespace

// Throws std::runtime_error when either library cannot be opened.
void LoadNexusLibraries() { OpenLibraries(); }

} // namespace dravone

// Each routine looks its library's routine up once, then calls it.
#define DRAVONE_FORWARD(library, ret, name, params, args)                                          \
  ret name params {                                                                                \
    static const auto routine = dravone::Routine<decltype(&name)>(&dravone::Libraries::library,    \
                                                                  DRAVONE_SYMBOL_TEXT(name));      \
    return routine args;                                                                           \
  }

extern "C" {

// NeXus
DRAVONE_FORWARD(nexus, NXstatus, NXopen, (CONSTCHAR * file, NXaccess access, NXhandle *handle),
                (file, access, handle))
DRAVONE_FORWARD(nexus, NXstatus, NXclose, (NXhandle * handle), (handle))
DRAVONE_FORWARD(nexus, NXstatus, NXmakegroup, (NXhandle h, CONSTCHAR *name, CONSTCHAR *cls),
                (h, name, cls))
DRAVONE_FORWARD(nexus, NXstatus, NXopengroup, (NXhandle h, CONSTCHAR *name, CONSTCHAR *cls),
                (h, name, cls))
DRAVONE_FORWARD(nexus, NXstatus, NXclosegroup, (NXhandle h), (h))
DRAVONE_FORWARD(nexus, NXstatus, NXmakedata64,
                (NXhandle h, CONSTCHAR *label, int type, int rank, int64_t dim[]),
                (h, label, type, rank, dim))
DRAVONE_FORWARD(nexus, NXstatus, NXcompmakedata64,
                (NXhandle h, CONSTCHAR *label, int type, int rank, int64_t dim[], int comp,
                 int64_t chunk[]),
                (h, label, type, rank, dim, comp, chunk))
DRAVONE_FORWARD(nexus, NXstatus, NXopendata, (NXhandle h, CONSTCHAR *label), (h, label))
DRAVONE_FORWARD(nexus, NXstatus, NXclosedata, (NXhandle h), (h))
DRAVONE_FORWARD(nexus, NXstatus, NXputdata, (NXhandle h, const void *data), (h, data))
DRAVONE_FORWARD(nexus, NXstatus, NXputattr,
                (NXhandle h, CONSTCHAR *name, const void *data, int length, int type),
                (h, name, data, length, type))
DRAVONE_FORWARD(nexus, NXstatus, NXgetdata, (NXhandle h, void *data), (h, data))
DRAVONE_FORWARD(nexus, NXstatus, NXgetinfo64, (NXhandle h, int *rank, int64_t dim[], int *type),
                (h, rank, dim, type))
DRAVONE_FORWARD(nexus, NXstatus, NXgetnextentry, (NXhandle h, NXname name, NXname cls, int *type),
                (h, name, cls, type))
DRAVONE_FORWARD(nexus, NXstatus, NXgetattr,
                (NXhandle h, const char *name, void *data, int *length, int *type),
                (h, name, data, length, type))
DRAVONE_FORWARD(nexus, NXstatus, NXgetnextattra,
                (NXhandle h, NXname name, int *rank, int dim[], int *type),
                (h, name, rank, dim, type))
DRAVONE_FORWARD(nexus, NXstatus, NXgetgroupinfo, (NXhandle h, int *items, NXname name, NXname cls),
                (h, items, name, cls))
DRAVONE_FORWARD(nexus, NXstatus, NXinitgroupdir, (NXhandle h), (h))
DRAVONE_FORWARD(nexus, NXstatus, NXinitattrdir, (NXhandle h), (h))
DRAVONE_FORWARD(nexus, void, NXMSetError, (void *data, ErrFunc report), (data, report))

// HDF5
DRAVONE_FORWARD(hdf5, herr_t, H5check_version, (unsigned major, unsigned minor, unsigned release),
                (major, minor, release))
DRAVONE_FORWARD(hdf5, herr_t, H5Aclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Acreate2,
                (hid_t loc, const char *name, hid_t type, hid_t space, hid_t acpl, hid_t aapl),
                (loc, name, type, space, acpl, aapl))
DRAVONE_FORWARD(hdf5, herr_t, H5Adelete, (hid_t loc, const char *name), (loc, name))
DRAVONE_FORWARD(hdf5, htri_t, H5Aexists, (hid_t obj, const char *name), (obj, name))
DRAVONE_FORWARD(hdf5, herr_t, H5Awrite, (hid_t attr, hid_t type, const void *buf),
                (attr, type, buf))
DRAVONE_FORWARD(hdf5, herr_t, H5Dclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Dcreate2,
                (hid_t loc, const char *name, hid_t type, hid_t space, hid_t lcpl, hid_t dcpl,
                 hid_t dapl),
                (loc, name, type, space, lcpl, dcpl, dapl))
DRAVONE_FORWARD(hdf5, herr_t, H5Dwrite,
                (hid_t set, hid_t memType, hid_t memSpace, hid_t fileSpace, hid_t dxpl,
                 const void *buf),
                (set, memType, memSpace, fileSpace, dxpl, buf))
DRAVONE_FORWARD(hdf5, herr_t, H5Eset_auto2, (hid_t stack, H5E_auto2_t report, void *data),
                (stack, report, data))
DRAVONE_FORWARD(hdf5, herr_t, H5Fclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Fcreate, (const char *name, unsigned flags, hid_t fcpl, hid_t fapl),
                (name, flags, fcpl, fapl))
DRAVONE_FORWARD(hdf5, herr_t, H5Gclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Gcreate2,
                (hid_t loc, const char *name, hid_t lcpl, hid_t gcpl, hid_t gapl),
                (loc, name, lcpl, gcpl, gapl))
DRAVONE_FORWARD(hdf5, herr_t, H5Pclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Pcreate, (hid_t cls), (cls))
DRAVONE_FORWARD(hdf5, herr_t, H5Pset_chunk, (hid_t plist, int rank, const hsize_t dim[]),
                (plist, rank, dim))
DRAVONE_FORWARD(hdf5, herr_t, H5Pset_deflate, (hid_t plist, unsigned level), (plist, level))
DRAVONE_FORWARD(hdf5, herr_t, H5Sclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Screate, (H5S_class_t type), (type))
DRAVONE_FORWARD(hdf5, hid_t, H5Screate_simple,
                (int rank, const hsize_t dims[], const hsize_t maxdims[]), (rank, dims, maxdims))
DRAVONE_FORWARD(hdf5, herr_t, H5Tclose, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, hid_t, H5Tcopy, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, H5T_class_t, H5Tget_class, (hid_t id), (id))
DRAVONE_FORWARD(hdf5, herr_t, H5Tset_size, (hid_t id, size_t size), (id, size))

// The handles the headers read after H5open: ours are copies of the library's.
hid_t H5T_C_S1_g = H5I_INVALID_HID;
// Each handle is invalid until the first successful H5open below has copied the library's value.
hid_t H5T_IEEE_F64LE_g = H5I_INVALID_HID;
hid_t H5T_NATIVE_DOUBLE_g = H5I_INVALID_HID;
hid_t H5T_NATIVE_INT32_g = H5I_INVALID_HID;
hid_t H5T_STD_I32LE_g = H5I_INVALID_HID;
// The property-list class that H5Pcreate takes to make dataset-creation lists, for example to set
// chunking and deflate.
hid_t H5P_CLS_DATASET_CREATE_ID_g = H5I_INVALID_HID;

// Called by the header macros before they read an _g handle, so these variables are filled before
// their first use.
herr_t H5open(void) {
  struct Copy {
    // This file's variable that receives the copy.
    hid_t *ours;
    // The symbol of the library's own variable, spelt the same as ours.
    const char *name;
  };
  static const Copy copies[] = {
      {&H5T_C_S1_g, "H5T_C_S1_g"},
      {&H5T_IEEE_F64LE_g, "H5T_IEEE_F64LE_g"},
      {&H5T_NATIVE_DOUBLE_g, "H5T_NATIVE_DOUBLE_g"},
      {&H5T_NATIVE_INT32_g, "H5T_NATIVE_INT32_g"},
      {&H5T_STD_I32LE_g, "H5T_STD_I32LE_g"},
      {&H5P_CLS_DATASET_CREATE_ID_g, "H5P_CLS_DATASET_CREATE_ID_g"},
  };
  // Looked up under its literal name, because H5open is defined here and not through
  // DRAVONE_FORWARD.
  static const auto open = dravone::Routine<herr_t (*)(void)>(&dravone::Libraries::hdf5, "H5open");
  // The library sets its handles in its first H5open and keeps them for the
  // run; they are copied once, under the lock, after that first call.
  static std::once_flag copied;
  // Called on every use; the library initialises itself on the first call only.
  const herr_t status = open();
  // Nothing is copied after a failure, and the once flag stays unset, so a later successful call
  // still makes the copies.
  if (status >= 0)
    std::call_once(copied, [] {
      // Symbol gives the address of the library's variable; reading through it now yields the
      // handle that the first H5open set. A missing symbol throws, which leaves the flag unset.
      for (const Copy &c : copies)
        *c.ours =
            *static_cast<const hid_t *>(dravone::Symbol(dravone::OpenLibraries().hdf5, c.name));
    });
  // The library's status is passed through unchanged.
  return status;
}

} // extern "C"
