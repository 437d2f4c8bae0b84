#!/usr/bin/env python3
"""Asks the X window WINDOW (a decimal id) to close, as a window manager does when the player
closes it: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (python3-xlib).

Usage: x_close_peer.py WINDOW
"""

import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    d = display.Display()
    window = d.create_resource_object('window', int(sys.argv[1]))
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    message = event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    d.sync()


if __name__ == '__main__':
    main()
