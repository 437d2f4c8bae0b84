#!/usr/bin/env python3
"""Another client of the X display, reporting what it sees of the pointer, one finding a line.

It knows the X protocol only (python3-xlib):
  grab Success|AlreadyGrabbed   whether an active pointer grab on the root window is refused
                                because another client holds the pointer (released at once
                                when it succeeds)
  cursor W H OPAQUE             the XFixes cursor image: its size and its pixels whose alpha
                                is not zero
  pointer X Y                   the pointer's position on the root window
"""

from Xlib import X, display


def main():
    d = display.Display()
    root = d.screen().root
    status = root.grab_pointer(False, X.ButtonPressMask, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                               X.CurrentTime)
    if status == X.GrabSuccess:
        d.ungrab_pointer(X.CurrentTime)
        d.sync()
    print('grab ' + {X.GrabSuccess: 'Success', X.AlreadyGrabbed: 'AlreadyGrabbed'}.get(status, str(status)))
    d.xfixes_query_version()
    image = d.xfixes_get_cursor_image(root)
    opaque = sum(1 for pixel in image.cursor_image if (pixel >> 24) & 0xff)
    print('cursor %d %d %d' % (image.width, image.height, opaque))
    pointer = root.query_pointer()
    print('pointer %d %d' % (pointer.root_x, pointer.root_y))


if __name__ == '__main__':
    main()
