// The extension module over the library's C calls, on the stable ABI. It holds no
// state of its own: every decode owns its stream, and the GIL is released while the
// library works, so threads decode in parallel.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "drelvan/drelvan.h"

namespace {

// ---- Stream: one member decoded in pieces ----

struct StreamObject {
    // Must stay the first member: the casts between PyObject* and StreamObject* below rely on the
    // object header standing at offset 0.
    PyObject_HEAD
    drelvan_stream* stream;
    // Read and written only with the GIL held: StreamDecode sets it before releasing the GIL and
    // clears it after taking it back, so a plain int is enough.
    int busy;  // a decode is running on another thread (it runs without the GIL)
};

// Stream(method, flags, size)
PyObject* StreamNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"method", "flags", "size", nullptr};
    int method = 0;
    unsigned int flags = 0;
    unsigned long long size = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "iIK", const_cast<char**>(keywords), &method, &flags, &size)) {
        return nullptr;
    }
    drelvan_stream* stream = nullptr;
    const int result = drelvan_stream_new(&stream, method, flags, size);
    if (result != DRELVAN_OK) {
        // The tuple becomes the exception's args, so Python code finds the numeric result in
        // args[0] and its text in args[1].
        PyObject* error = Py_BuildValue("(is)", result, drelvan_result_text(result));
        if (error != nullptr) {
            PyErr_SetObject(PyExc_ValueError, error);
            Py_DECREF(error);
        }
        return nullptr;
    }
    // The stable ABI hides the fields of PyTypeObject, so the allocator is fetched through its
    // slot.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    // The stream was made before the object, so nothing owns it yet and it has to be freed here.
    // Once it is stored in the object, StreamDealloc frees it.
    if (self == nullptr) {
        drelvan_stream_free(stream);
        return nullptr;
    }
    auto* object = reinterpret_cast<StreamObject*>(self);
    object->stream = stream;
    object->busy = 0;
    return self;
}

void StreamDealloc(PyObject* self) {
    auto* object = reinterpret_cast<StreamObject*>(self);
    drelvan_stream_free(object->stream);
    object->stream = nullptr;
    // Read the type before the memory goes. Each instance of a type made from a spec holds a
    // reference to that type, which is dropped last, after the type's own free function has run.
    PyTypeObject* type = Py_TYPE(self);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

// The bytes of a bytes-like object, held as a bytes object while the view lives.
class BytesView {
public:
    // A bytes object is immutable, so it is shared by taking a reference. Anything else, such as a
    // bytearray, is copied, so that another thread changing it while the GIL is released cannot
    // disturb a running decode.
    explicit BytesView(PyObject* data) {
        if (PyBytes_Check(data)) {
            Py_INCREF(data);
            object_ = data;
        } else {
            object_ = PyBytes_FromObject(data);
        }
        // Asking for the size as well lets data contain zero bytes; without a size pointer the
        // call would refuse them.
        if (object_ != nullptr && PyBytes_AsStringAndSize(object_, &bytes_, &size_) != 0) {
            Py_DECREF(object_);
            object_ = nullptr;
        }
    }
    // A copy would release the same single reference twice.
    BytesView(const BytesView&) = delete;
    BytesView& operator=(const BytesView&) = delete;
    ~BytesView() { Py_XDECREF(object_); }

    // False when the object has no bytes (a Python error is set).
    bool Ok() const { return object_ != nullptr; }
    const char* Data() const { return bytes_; }
    Py_ssize_t Size() const { return size_; }

private:
    PyObject* object_ = nullptr;
    char* bytes_ = nullptr;
    Py_ssize_t size_ = 0;
};

// decode(data, max_length, ended) -> (result, output, taken): decodes from data,
// writing at most max_length bytes; taken is the count of data's bytes used.
PyObject* StreamDecode(PyObject* self, PyObject* args) {
    auto* object = reinterpret_cast<StreamObject*>(self);
    PyObject* data = nullptr;
    Py_ssize_t maxLength = 0;
    int ended = 0;
    // The p format takes any Python object and stores its truth value as 0 or 1; data is a
    // borrowed reference that args keeps alive.
    if (!PyArg_ParseTuple(args, "Onp", &data, &maxLength, &ended)) return nullptr;
    if (maxLength < 0) {
        PyErr_SetString(PyExc_ValueError, "max_length must not be negative");
        return nullptr;
    }
    // A second thread can get here while the first decodes without the GIL; it gets an exception
    // instead of advancing the same stream.
    if (object->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is in use by another thread");
        return nullptr;
    }
    const BytesView input(data);
    if (!input.Ok()) return nullptr;
    const Py_ssize_t inSize = input.Size();
    // The library writes straight into this new bytes object, which is allowed because no other
    // code can see it before it is returned.
    PyObject* output = PyBytes_FromStringAndSize(nullptr, maxLength);
    if (output == nullptr) return nullptr;
    const auto* in = reinterpret_cast<const unsigned char*>(input.Data());
    // The library moves in and out forward and lowers inLeft and outLeft, so the counts below come
    // from differences. With 1000 bytes of input and inLeft 400 afterwards, taken is 600; out
    // moved by 30 gives written 30.
    std::size_t inLeft = static_cast<std::size_t>(inSize);
    auto* out = reinterpret_cast<unsigned char*>(PyBytes_AsString(output));
    unsigned char* const outStart = out;
    std::size_t outLeft = static_cast<std::size_t>(maxLength);
    int result = 0;
    object->busy = 1;
    // No Python call may stand between these two macros. The local references to input and output
    // keep both buffers in place meanwhile.
    Py_BEGIN_ALLOW_THREADS
    result = drelvan_stream_decode(object->stream, &in, &inLeft, &out, &outLeft, ended);
    Py_END_ALLOW_THREADS
    object->busy = 0;
    const auto written = static_cast<Py_ssize_t>(out - outStart);
    const auto taken = inSize - static_cast<Py_ssize_t>(inLeft);
    // A completely filled buffer is returned as it is, without a second copy.
    if (written != maxLength) {
        // Bytes objects cannot shrink on the stable ABI: keep what was written.
        PyObject* shorter = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(outStart), written);
        Py_DECREF(output);
        if (shorter == nullptr) return nullptr;
        output = shorter;
    }
    // N hands the reference to output over to the tuple, so no Py_DECREF follows. Decoding errors
    // are returned as result, not raised, together with the output made so far.
    return Py_BuildValue("(iNn)", result, output, taken);
}

// The type keeps pointers into this table, so it must have static lifetime. METH_VARARGS without
// METH_KEYWORDS makes the arguments positional only.
PyMethodDef kStreamMethods[] = {
    {"decode", StreamDecode, METH_VARARGS,
     "decode(data, max_length, ended) -> (result, output, taken)\n\n"
     "Decodes from data, producing at most max_length bytes; ended tells that no input follows."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kStreamSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(StreamNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(StreamDealloc)},
    {Py_tp_methods, kStreamMethods},
    {Py_tp_doc, const_cast<char*>("Stream(method, flags, size): one member decoded in pieces.")},
    {0, nullptr},
};

// Py_TPFLAGS_DEFAULT leaves out the base type flag, so Python code cannot derive from Stream.
PyType_Spec kStreamSpec = {
    "drelvan._drelvan.Stream", sizeof(StreamObject), 0, Py_TPFLAGS_DEFAULT, kStreamSlots,
};

// ---- Module functions ----

// decompress(method, flags, data, size) -> (result, output)
PyObject* Decompress(PyObject*, PyObject* args) {
    int method = 0;
    unsigned int flags = 0;
    PyObject* data = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "iIOn", &method, &flags, &data, &size)) return nullptr;
    // Checked here because PyBytes_FromStringAndSize would report a negative size as a
    // SystemError.
    if (size < 0) {
        PyErr_SetString(PyExc_ValueError, "size must not be negative");
        return nullptr;
    }
    const BytesView input(data);
    if (!input.Ok()) return nullptr;
    PyObject* output = PyBytes_FromStringAndSize(nullptr, size);
    if (output == nullptr) return nullptr;
    char* out = PyBytes_AsString(output);
    std::size_t written = 0;
    int result = 0;
    // Needs no busy flag, unlike StreamDecode: each call works on its own input view and output
    // object.
    Py_BEGIN_ALLOW_THREADS
    result = drelvan_decompress(method, flags, input.Data(), static_cast<std::size_t>(input.Size()), out,
                                static_cast<std::size_t>(size), &written);
    Py_END_ALLOW_THREADS
    return Py_BuildValue("(iN)", result, output);
}

// result_text(result) -> str
PyObject* ResultText(PyObject*, PyObject* args) {
    int result = 0;
    if (!PyArg_ParseTuple(args, "i", &result)) return nullptr;
    return PyUnicode_FromString(drelvan_result_text(result));
}

// version() -> str
PyObject* Version(PyObject*, PyObject*) { return PyUnicode_FromString(drelvan_version()); }

// crc32(data, crc=0) -> int
PyObject* Crc32(PyObject*, PyObject* args) {
    PyObject* data = nullptr;
    // Keeps 0 when the argument is left out, since the parser does not touch optional variables
    // that were not passed.
    unsigned int crc = 0;
    if (!PyArg_ParseTuple(args, "O|I", &data, &crc)) return nullptr;
    const BytesView input(data);
    if (!input.Ok()) return nullptr;
    const uint32_t value = drelvan_crc32(crc, input.Data(), static_cast<std::size_t>(input.Size()));
    // The unsigned conversion keeps values with the top bit set positive: 0xFFFFFFFF becomes
    // 4294967295, not -1.
    return PyLong_FromUnsignedLong(value);
}

PyMethodDef kModuleMethods[] = {
    {"decompress", Decompress, METH_VARARGS,
     "decompress(method, flags, data, size) -> (result, output)\n\nDecodes one whole member."},
    {"result_text", ResultText, METH_VARARGS, "result_text(result) -> str"},
    {"version", Version, METH_NOARGS, "version() -> str: the library's version"},
    {"crc32", Crc32, METH_VARARGS, "crc32(data, crc=0) -> int: the CRC-32 of ZIP, continued from crc"},
    {nullptr, nullptr, 0, nullptr},
};

int AddConstant(PyObject* module, const char* name, long value) {
    return PyModule_AddIntConstant(module, name, value);
}

// Fills a freshly created module; -1 with a Python error set makes the import fail.
int ModuleExec(PyObject* module) {
    PyObject* type = PyType_FromSpec(&kStreamSpec);
    if (type == nullptr) return -1;
    // PyModule_AddObject takes over the reference only when it succeeds, so the failure path must
    // drop it.
    if (PyModule_AddObject(module, "Stream", type) != 0) {
        Py_DECREF(type);
        return -1;
    }
    // The chain stops at the first failure, leaving that call's exception set.
    if (AddConstant(module, "OK", DRELVAN_OK) != 0 || AddConstant(module, "MORE", DRELVAN_MORE) != 0 ||
        AddConstant(module, "ERROR_DATA", DRELVAN_ERROR_DATA) != 0 ||
        AddConstant(module, "ERROR_INPUT_ENDED", DRELVAN_ERROR_INPUT_ENDED) != 0 ||
        AddConstant(module, "ERROR_OUTPUT_FULL", DRELVAN_ERROR_OUTPUT_FULL) != 0 ||
        AddConstant(module, "ERROR_METHOD", DRELVAN_ERROR_METHOD) != 0 ||
        AddConstant(module, "ERROR_ENCRYPTED", DRELVAN_ERROR_ENCRYPTED) != 0 ||
        AddConstant(module, "ERROR_MEMORY", DRELVAN_ERROR_MEMORY) != 0) {
        return -1;
    }
    return 0;
}

PyModuleDef_Slot kModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ModuleExec)},
    {0, nullptr},
};

// The 0 is the size of the per-module state: there is none. Initialization through slots requires
// it to be non-negative.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "drelvan._drelvan", "The DRELVAN decoders' C calls.", 0, kModuleMethods,
    kModuleSlots, nullptr, nullptr, nullptr,
};

}  // namespace

// Returns the definition rather than a module: the import machinery creates the module from it and
// then runs ModuleExec through kModuleSlots.
PyMODINIT_FUNC PyInit__drelvan(void) { return PyModuleDef_Init(&kModule); }
