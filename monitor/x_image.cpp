// x_image.cpp: the window's pixels shared with the X server (MIT-SHM).
//
// SDL's own window surface ends each update with a round trip to the X
// server; here the update goes out and the loop sleeps on. The requests go
// through a connection of our own, so that another thread than SDL's may
// send them (one at a time). The server may read the memory while the next
// frame is drawn into it: whatever it takes of that frame, the frame's own
// update sends again, so the window always ends as the last frame drawn.
#include "x_image.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace monitor {

struct XImageSurface::X {
    ::Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
};

namespace {

bool attach_failed = false;
int note_failure(::Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
}

// The shift of a channel's 8-bit mask, or -1 when it is not one.
int shift_of(unsigned long mask) {
    if (!mask) return -1;
    int s = __builtin_ctzl(mask);
    return mask >> s == 0xff ? s : -1;
}

}  // namespace

std::unique_ptr<XImageSurface> XImageSurface::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    std::unique_ptr<XImageSurface> s(new XImageSurface);
    s->x_ = std::make_unique<X>();
    X& x = *s->x_;
    x.display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!x.display) return nullptr;
    x.window = info.info.x11.window;
    XWindowAttributes a;
    if (!XShmQueryExtension(x.display) || !XGetWindowAttributes(x.display, x.window, &a)) return nullptr;
    x.visual = a.visual;
    x.depth = a.depth;
    int r = shift_of(a.visual->red_mask), g = shift_of(a.visual->green_mask), b = shift_of(a.visual->blue_mask);
    if ((a.visual->c_class != TrueColor && a.visual->c_class != DirectColor) || r < 0 || g < 0 || b < 0) return nullptr;
    s->layout_ = {r, g, b, 0};
    x.gc = XCreateGC(x.display, x.window, 0, nullptr);
    if (!s->size(a.width, a.height)) return nullptr;
    return s;
}

XImageSurface::~XImageSurface() {
    if (!x_ || !x_->display) return;
    release();
    if (x_->gc) XFreeGC(x_->display, x_->gc);
    XCloseDisplay(x_->display);
}

void XImageSurface::release() {
    X& x = *x_;
    if (!x.image) return;
    XShmDetach(x.display, &x.shm);
    XSync(x.display, False);  // the server lets go of the memory before it goes
    XDestroyImage(x.image);   // the image's struct; its pixels are the segment's
    shmdt(x.shm.shmaddr);
    x.image = nullptr;
    w_ = h_ = 0;
}

bool XImageSurface::size(int w, int h) {
    if (x_->image && w == w_ && h == h_) return true;
    release();
    X& x = *x_;
    x.image = XShmCreateImage(x.display, x.visual, unsigned(x.depth), ZPixmap, nullptr, &x.shm, unsigned(w),
                              unsigned(h));
    if (!x.image) return false;
    if (x.image->bits_per_pixel != 32) {
        XDestroyImage(x.image);
        x.image = nullptr;
        return false;
    }
    x.shm.shmid = shmget(IPC_PRIVATE, size_t(x.image->bytes_per_line) * unsigned(h), IPC_CREAT | 0600);
    x.shm.shmaddr = x.shm.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(x.shm.shmid, nullptr, 0));
    if (x.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        if (x.shm.shmid >= 0) shmctl(x.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(x.image);
        x.image = nullptr;
        return false;
    }
    x.image->data = x.shm.shmaddr;
    x.shm.readOnly = True;
    // A server that cannot reach our memory (another machine's) says so
    // only as an error: once here, a round trip.
    attach_failed = false;
    XSync(x.display, False);
    auto before = XSetErrorHandler(note_failure);
    XShmAttach(x.display, &x.shm);
    XSync(x.display, False);
    XSetErrorHandler(before);
    shmctl(x.shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    if (attach_failed) {
        XDestroyImage(x.image);
        shmdt(x.shm.shmaddr);
        x.image = nullptr;
        return false;
    }
    w_ = w;
    h_ = h;
    return true;
}

uint32_t* XImageSurface::pixels() const { return reinterpret_cast<uint32_t*>(x_->image->data); }
int XImageSurface::pitch() const { return x_->image->bytes_per_line; }

void XImageSurface::present(const std::vector<Rect>& rects) {
    X& x = *x_;
    if (!x.image) return;
    // One request a rectangle: the server copies those alone (one copy of
    // the bounding box under their clip measured dearer).
    for (const Rect& r : rects)
        if (Rect c = intersect(r, {0, 0, w_, h_}); !c.empty())
            XShmPutImage(x.display, x.window, x.gc, x.image, c.x, c.y, c.x, c.y, unsigned(c.w), unsigned(c.h), False);
    XFlush(x.display);
}

}  // namespace monitor
