/*
 * Loads shared libraries with dlopen and looks up their functions with dlsym. It then calls a
 * function through libffi with up to 16 arguments, each a double or a C string. The result is
 * either a double or a string copied into a NativeResult.
 */
#include "platform/native_library.h"

#include <dlfcn.h>
#include <ffi.h>

namespace kv::platform {

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
  // call time. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded
  // later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* e = dlerror();
    *error = e ? e : "cannot load " + path;
  }
  return h;
}

void CloseLibrary(void* handle) {
  if (handle) dlclose(handle);
}

void* LibrarySymbol(void* handle, const std::string& name) {
  if (!handle) return nullptr;
  // Clears any stale dlerror message before the lookup.
  dlerror();
  return dlsym(handle, name.c_str());
}

bool CallNative(void* function, const std::vector<NativeArgument>& args, bool string_result, NativeResult* out) {
  constexpr size_t kMax = 16;
  // The type and value arrays hold 16 entries, so a call with more arguments is refused.
  if (!function || args.size() > kMax) return false;
  ffi_type* types[kMax];
  void* values[kMax];
  for (size_t i = 0; i < args.size(); ++i) {
    types[i] = args[i].is_string ? &ffi_type_pointer : &ffi_type_double;
    // libffi reads each argument through a pointer to its storage.
    values[i] = args[i].is_string ? const_cast<void*>(static_cast<const void*>(&args[i].text))
                                  : const_cast<void*>(static_cast<const void*>(&args[i].real));
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(args.size()), string_result ? &ffi_type_pointer : &ffi_type_double,
                   types) != FFI_OK)
    return false;
  if (string_result) {
    const char* text = nullptr;
    ffi_call(&cif, FFI_FN(function), &text, values);
    // The returned pointer is copied at once, and a null result becomes an empty string.
    out->text = text ? text : "";
  } else {
    double real = 0;
    ffi_call(&cif, FFI_FN(function), &real, values);
    out->real = real;
  }
  return true;
}

}  // namespace kv::platform
