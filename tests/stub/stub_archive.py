"""Installers for the stub tests: packing with the tool, and the byte-level
surgery that makes damaged or malformed copies (digest recomputed or not)."""

import hashlib
import os
import struct
import subprocess

TRAILER, HEADER_WORDS, DIGEST = 100, 21, 16
PAYLOAD_AREA_WORD, PAYLOAD_OFFSET_WORD = 10, 11
INTEGRITY_MESSAGE = 'Quillmar detected an error in this file.'


def tool():
    return os.environ.get('QLM_TOOL', 'quillmar')


def stub():
    return os.environ['QLM_STUB']


def pack(source, output, *options):
    """Packs the tree source into the installer output with the test stub."""
    argv = [tool(), 'pack', source, '-o', output, '--stub', stub(), '--quiet'] + list(options)
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise AssertionError('%s failed: %s' % (argv, result.stdout.decode(errors='replace')))
    with open(output, 'rb') as f:
        return f.read()


def write_tree(root, files):
    """Creates files ({relative path: bytes}) under root; a path ending in
    '/' makes an empty directory."""
    for name, data in files.items():
        path = os.path.join(root, name)
        if name.endswith('/'):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    return root


def reseal(data):
    """The file with its last 16 bytes replaced by the MD5 of the rest."""
    body = bytes(data[:-DIGEST])
    return body + hashlib.md5(body).digest()


def header_offset(data, word):
    return len(data) - TRAILER + 4 * word


def header_word(data, word):
    return struct.unpack_from('<I', data, header_offset(data, word))[0]


def with_header_word(data, word, value):
    """A copy with a header word set, digest recomputed."""
    out = bytearray(data)
    struct.pack_into('<I', out, header_offset(data, word), value & 0xFFFFFFFF)
    return reseal(out)


def flip_byte(data, offset):
    """A copy with one byte changed (digest not recomputed)."""
    out = bytearray(data)
    out[offset] ^= 0x5A
    return bytes(out)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def first_entry_offset(data):
    """File offset of the first file record's 40-byte FileEntry."""
    at = header_word(data, PAYLOAD_OFFSET_WORD)
    mask = struct.unpack_from('<I', data, at)[0]
    at += 16  # mask, two reserved words, flags

    def skip_string(at):
        return at + 4 + (struct.unpack_from('<I', data, at)[0] ^ mask)

    for _ in range(3):  # default directory, product name, data key
        at = skip_string(at)
    at += 4  # file count
    at = skip_string(at)  # program to run
    dirs = struct.unpack_from('<I', data, at)[0] ^ mask
    at += 4
    for _ in range(dirs):
        at = skip_string(at)
    return skip_string(at)  # the first file's name


def write_with_gap(data, path, contents_at):
    """Writes the stored installer data to path with the first file's
    contents moved to file offset contents_at: a gap of zeros (a hole in the
    file, so it takes no disk space) between the table and the contents,
    DataOffset and PayloadAreaSize grown by its size, the digest taken over
    the whole file. The first file's contents must be the first in the file."""
    payload = header_word(data, PAYLOAD_OFFSET_WORD)
    start = payload + first_entry_word(data, 2)
    gap = contents_at - start
    assert gap >= 0
    data = with_first_entry_word(data, 2, first_entry_word(data, 2) + gap)
    data = with_header_word(data, PAYLOAD_AREA_WORD, header_word(data, PAYLOAD_AREA_WORD) + gap)
    head, rest = data[:start], data[start:-DIGEST]
    digest = hashlib.md5(head)
    zeros = bytes(1 << 24)
    for at in range(0, gap, len(zeros)):
        digest.update(zeros[:min(len(zeros), gap - at)])
    digest.update(rest)
    with open(path, 'wb') as f:
        f.write(head)
        f.seek(contents_at)
        f.write(rest + digest.digest())


def with_first_entry_word(data, word, value):
    """A copy whose first FileEntry has word set to value, digest recomputed."""
    at = first_entry_offset(data)
    key = data[header_word(data, PAYLOAD_OFFSET_WORD):][:4]
    entry = bytearray(rc4(key, data[at:at + 40]))
    struct.pack_into('<I', entry, 4 * word, value & 0xFFFFFFFF)
    out = bytearray(data)
    out[at:at + 40] = rc4(key, bytes(entry))
    return reseal(out)


def first_entry_word(data, word):
    at = first_entry_offset(data)
    key = data[header_word(data, PAYLOAD_OFFSET_WORD):][:4]
    return struct.unpack_from('<I', rc4(key, data[at:at + 40]), 4 * word)[0]


def data_key(data):
    """The DataKey of the installer (stored unencrypted, after two strings)."""
    at = header_word(data, PAYLOAD_OFFSET_WORD)
    mask = struct.unpack_from('<I', data, at)[0]
    at += 16  # mask, two reserved words, flags
    for _ in range(2):  # default directory, product name
        at += 4 + (struct.unpack_from('<I', data, at)[0] ^ mask)
    n = struct.unpack_from('<I', data, at)[0] ^ mask
    return bytes(data[at + 4:at + 4 + n])


def with_string_replaced(data, old, new):
    """A copy whose first encrypted string that starts with old starts with
    new instead (as long), digest recomputed. Every string has a keystream
    of its own, so old encrypts alike wherever it stands."""
    assert len(old) == len(new)
    key = data_key(data)
    at = data.index(rc4(key, old))
    out = bytearray(data)
    out[at:at + len(new)] = rc4(key, new)
    return reseal(out)


COMPRESSION_VERSION_WORD, BLOCK_TABLE_WORD, BLOCK_COUNT_WORD = 13, 14, 15
CODING_STORED = 0x200


def block_table(data):
    """The entries of an installer's block table (version 2), as tuples
    (records, size, stream offset, stream size, coding, dictionary)."""
    at = header_word(data, BLOCK_TABLE_WORD)
    return [struct.unpack_from('<6I', data, at + 24 * k)
            for k in range(header_word(data, BLOCK_COUNT_WORD))]


def as_version_1(data):
    """An installer of one LZMA block rewritten in the one-stream form
    (version 1): the block's stream becomes the stream, its keystream and
    offsets already start there; the table stays behind, unread."""
    (block,) = block_table(data)
    _, size, offset, packed, coding, dictionary = block
    assert coding != CODING_STORED
    for word, value in ((13, 1), (14, offset), (15, packed), (16, size), (17, coding),
                        (18, dictionary), (19, 0), (20, 0)):
        data = with_header_word(data, word, value)
    return data
