"""Small SAS files for the Python tests, written by ReadStat's own writer through ctypes, as
the C++ tests' fixtures are (support/sas_fixture.cpp)."""
import ctypes

STRING_TYPE, DOUBLE_TYPE = 0, 5  # readstat_type_t


def write(path, variables, rows, xport=False):
    """Writes a data set (or, with `xport`, a transport file) at `path`. `variables` holds
    (name, format, values) for each variable: texts (bytes) make a character variable, numbers
    (None for missing) a numeric one; `format` is b"" for none. Each has `rows` values."""
    lib = ctypes.CDLL("libreadstat.so.1")
    lib.readstat_writer_init.restype = ctypes.c_void_p
    lib.readstat_add_variable.restype = ctypes.c_void_p
    lib.readstat_add_variable.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_size_t]
    lib.readstat_variable_set_format.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.readstat_set_data_writer.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    begin = lib.readstat_begin_writing_xport if xport else lib.readstat_begin_writing_sas7bdat
    begin.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
    lib.readstat_insert_string_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p]
    lib.readstat_insert_double_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double]
    lib.readstat_insert_missing_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    for f in ("readstat_begin_row", "readstat_end_row", "readstat_end_writing", "readstat_writer_free"):
        getattr(lib, f).argtypes = [ctypes.c_void_p]

    written = bytearray()
    writer_type = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)

    def collect(data, size, _):
        written.extend(ctypes.string_at(data, size))
        return size
    data_writer = writer_type(collect)

    writer = lib.readstat_writer_init()
    try:
        lib.readstat_set_data_writer(writer, ctypes.cast(data_writer, ctypes.c_void_p))
        added = []
        for name, format, values in variables:
            text = any(isinstance(v, bytes) for v in values)
            width = max([len(v) for v in values if isinstance(v, bytes)] + [1]) if text else 8
            variable = lib.readstat_add_variable(writer, name, STRING_TYPE if text else DOUBLE_TYPE, width)
            if format:
                lib.readstat_variable_set_format(variable, format)
            added.append((variable, text, values))
        errors = [begin(writer, None, rows)]
        for row in range(rows):
            errors.append(lib.readstat_begin_row(writer))
            for variable, text, values in added:
                value = values[row] if row < len(values) else None
                if text:
                    errors.append(lib.readstat_insert_string_value(writer, variable, value or b""))
                elif value is None:
                    errors.append(lib.readstat_insert_missing_value(writer, variable))
                else:
                    errors.append(lib.readstat_insert_double_value(writer, variable, value))
            errors.append(lib.readstat_end_row(writer))
        errors.append(lib.readstat_end_writing(writer))
    finally:
        lib.readstat_writer_free(writer)
    if any(errors):
        raise AssertionError(f"ReadStat's writer failed: {errors}")
    with open(path, "wb") as f:
        f.write(written)
