"""Runs a program in which every connect() is refused:

    python3 no_network.py program [args...]

A run that writes a fresh config.json asks the village on its fixed port,
where the user's own application may listen. Under this filter the ask is
refused as by a port where nothing listens, and nothing on the machine is
reached. A seccomp filter needs no privileges; it holds for the program and
everything it starts.
"""

import ctypes
import errno
import os
import platform
import struct
import sys

# The architecture's audit tag and its connect(2) number.
ARCHES = {"x86_64": (0xC000003E, 42), "aarch64": (0xC00000B7, 203)}

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
BPF_LD_W_ABS = 0x20
BPF_JEQ_K = 0x15
BPF_RET_K = 0x06


def refuse_connections():
    arch, connect = ARCHES[platform.machine()]
    program = [
        (BPF_LD_W_ABS, 0, 0, 4),  # seccomp_data.arch
        (BPF_JEQ_K, 0, 3, arch),
        (BPF_LD_W_ABS, 0, 0, 0),  # seccomp_data.nr
        (BPF_JEQ_K, 0, 1, connect),
        (BPF_RET_K, 0, 0, SECCOMP_RET_ERRNO | errno.ECONNREFUSED),
        (BPF_RET_K, 0, 0, SECCOMP_RET_ALLOW),
    ]
    code = b"".join(struct.pack("HBBI", *op) for op in program)
    filters = ctypes.create_string_buffer(code, len(code))

    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    prog = Program(len(program), ctypes.addressof(filters))
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(prog), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot install the seccomp filter")


def argv(program_argv):
    """`program_argv` run under the filter."""
    return [sys.executable, os.path.abspath(__file__)] + list(program_argv)


if __name__ == "__main__":
    refuse_connections()
    os.execv(sys.argv[1], sys.argv[1:])
