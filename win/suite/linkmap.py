"""What the suite reads from the linker's map of the program."""


def handler_offset(map_file):
    """The console control handler's offset in the program's image, from
    the linker's map."""
    base = handler = None
    with open(map_file) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        words = line.split()
        if "__image_base__" in words and base is None:
            base = int(words[0], 16)
        if line.startswith(" .text$") and "on_console_event" in line and i + 1 < len(lines):
            handler = int(lines[i + 1].split()[0], 16)
    return None if base is None or handler is None else handler - base
