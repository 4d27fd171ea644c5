#pragma once
// An HDF5 identifier owned for its scope: the writers that go to the HDF5
// library directly (for what the NeXus layer cannot write) close every file,
// group, dataset, space and attribute they open, on every path out.
#include <hdf5.h>

#include <stdexcept>
#include <string>

namespace dravone {

class H5Handle {
public:
  // Takes `id` with the function that closes it; an invalid id (the
  // library's failure) throws `what`.
  H5Handle(hid_t id, herr_t (*close)(hid_t), const std::string &what) : id_(id), close_(close) {
    if (id_ < 0)
      throw std::runtime_error(what);
  }
  ~H5Handle() { close_(id_); }
  H5Handle(const H5Handle &) = delete;
  H5Handle &operator=(const H5Handle &) = delete;
  operator hid_t() const { return id_; }

private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

} // namespace dravone
