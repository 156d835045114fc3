// Offline worker of the web edition; never registered inside the desktop host.
