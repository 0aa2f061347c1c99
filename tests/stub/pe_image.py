"""Reads what the stub tests check in a PE executable: the headers, the
imported DLLs and the resources (dialog templates, icons, string tables).
Written apart from the tool's own reader (pe/), so that each checks the
other."""

import struct

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
CONTROL_ATOMS = {0x80: 'BUTTON', 0x81: 'EDIT', 0x82: 'STATIC', 0x83: 'LISTBOX',
                 0x84: 'SCROLLBAR', 0x85: 'COMBOBOX'}


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b'MZ':
            raise ValueError('no MZ header')
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE signature')
        self.machine, sections, self.time_stamp, _, _, optional_size, self.characteristics = \
            struct.unpack_from('<HHIIIHH', data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from('<H', data, opt)[0]
        pe32plus = self.magic == 0x20B
        self.entry_point = struct.unpack_from('<I', data, opt + 16)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from('<HH', data, opt + 68)
        directories = opt + (112 if pe32plus else 96)
        self.directories = [struct.unpack_from('<II', data, directories + 8 * i)
                            for i in range(16)]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from('<8sIIII', data, table + 40 * i)
            self.sections.append((name.rstrip(b'\0').decode(), rva, max(vsize, rawsize), rawptr))
        self.pe32plus = pe32plus

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError('RVA %#x outside every section' % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b'\0', at)].decode('latin-1')

    def imported_dlls(self):
        rva, size = self.directories[1]
        names, at = [], self.offset(rva)
        while True:
            lookup, _, _, name, thunk = struct.unpack_from('<IIIII', self.data, at)
            if not (lookup or name or thunk):
                return names
            names.append(self.cstring(name))
            at += 20

    def resource_directory_stamps(self):
        """The TimeDateStamp of every table of the resource directory."""
        rva, _ = self.directories[2]
        base = self.offset(rva)
        stamps = []

        def walk(at, depth):
            stamps.append(struct.unpack_from('<I', self.data, base + at + 4)[0])
            named, ids = struct.unpack_from('<HH', self.data, base + at + 12)
            for i in range(named + ids):
                _, target = struct.unpack_from('<II', self.data, base + at + 16 + 8 * i)
                if depth < 2:
                    walk(target & 0x7FFFFFFF, depth + 1)

        walk(0, 0)
        return stamps

    def resources(self):
        """{(type, id): [(language, bytes)]} for resources with numeric ids."""
        rva, _ = self.directories[2]
        base = self.offset(rva)
        found = {}

        def entries(at):
            named, ids = struct.unpack_from('<HH', self.data, base + at + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from('<II', self.data, base + at + 16 + 8 * i)
                yield key, target

        for rtype, sub in entries(0):
            for rid, sub2 in entries(sub & 0x7FFFFFFF):
                for lang, leaf in entries(sub2 & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from('<II', self.data, base + leaf)
                    at = self.offset(data_rva)
                    found.setdefault((rtype, rid), []).append((lang, self.data[at:at + size]))
        return found


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.at)
        self.at += struct.calcsize('<' + fmt)
        return values if len(values) > 1 else values[0]

    def align(self):
        self.at = (self.at + 3) & ~3

    def sz_or_ord(self):
        first = self.take('H')
        if first == 0xFFFF:
            return self.take('H')
        chars = []
        while first:
            chars.append(chr(first))
            first = self.take('H')
        return ''.join(chars)


def parse_dialog(data):
    """A dialog template, classic or extended, as a dict with its controls."""
    r = _Reader(data)
    extended = struct.unpack_from('<HH', data, 0) == (1, 0xFFFF)
    d = {'extended': extended}
    if extended:
        r.take('HH')
        d['help_id'], d['exstyle'], d['style'] = r.take('III')
    else:
        d['style'], d['exstyle'] = r.take('II')
        d['help_id'] = None
    count = r.take('H')
    d['rect'] = r.take('hhhh')
    d['menu'], d['class'], d['caption'] = r.sz_or_ord(), r.sz_or_ord(), r.sz_or_ord()
    if d['style'] & 0x40:  # DS_SETFONT
        d['point_size'] = r.take('H')
        if extended:
            d['weight'], d['italic'], d['charset'] = r.take('HBB')
        d['font'] = r.sz_or_ord()
    d['controls'] = []
    for _ in range(count):
        r.align()
        c = {}
        if extended:
            c['help_id'], c['exstyle'], c['style'] = r.take('III')
            c['rect'] = r.take('hhhh')
            c['id'] = r.take('i')
        else:
            c['style'], c['exstyle'] = r.take('II')
            c['rect'] = r.take('hhhh')
            c['id'] = r.take('h')
        cls = r.sz_or_ord()
        c['class'] = CONTROL_ATOMS.get(cls, cls) if isinstance(cls, int) else cls
        c['text'] = r.sz_or_ord()
        extra = r.take('H')
        r.at += extra
        d['controls'].append(c)
    return d


def parse_string_block(data):
    """The 16 strings of a string table block."""
    strings, at = [], 0
    for _ in range(16):
        n = struct.unpack_from('<H', data, at)[0]
        strings.append(data[at + 2:at + 2 + 2 * n].decode('utf-16-le'))
        at += 2 + 2 * n
    return strings


def parse_icon_group(data):
    """[(width, height, colours, planes, bits, bytes, id)] of a group icon."""
    _, kind, count = struct.unpack_from('<HHH', data, 0)
    assert kind == 1
    return [struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i)[:4] +
            struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i)[4:]
            for i in range(count)]
