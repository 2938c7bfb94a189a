/* User-space stand-ins for the kernel services of the EEPROM driver. */
#define KSERVICE_DRIVER
#include "kservice.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Keeps the driver's resources (claimed region, mapping, registered device) as flags and one
   pointer in static state, and turns each access to a mapped address into a bus callback at a
   window offset. A window must be attached before the driver loads, since claiming and mapping
   succeed just for the attached range. Requests then enter through the registered device's
   handler, which comes back here for copies, locking, sleeps and byte access. Fault bits and the
   copy budget make chosen steps fail. */
static struct kservice_bus window_bus;
static unsigned long window_phys;
static unsigned long window_size;
static int window_attached;
static int region_claimed;
static int faults;
/* Below zero there is no limit, at zero each copy fails, and above zero it counts down. */
static int copies_left = -1;
static struct miscdevice* registered;
static char last_log[160];
static int irq_disabled;

/* ioremap hands out addresses inside this block, so that the driver's
 * pointer arithmetic stays on one object; the bus sees only offsets. */
static unsigned char window_cookie[0x2000];
static int window_mapped;

void kservice_attach_window(unsigned long phys, unsigned long size,
                            const struct kservice_bus* bus) {
    window_phys = phys;
    /* A size above 0x2000 is cut to the block. A driver that then claims its full size no longer
       matches and fails to load, instead of running past the block. */
    window_size = size <= sizeof(window_cookie) ? size : sizeof(window_cookie);
    /* The callbacks are copied, so later changes to the caller's struct have no effect, but what
       ctx points to must outlive the use. */
    window_bus = *bus;
    window_attached = 1;
}

void kservice_set_faults(int f) {
    faults = f;
}
void kservice_fail_copy_after(int n) {
    copies_left = n;
}
int kservice_region_claimed(void) {
    return region_claimed;
}
int kservice_window_mapped(void) {
    return window_mapped;
}
int kservice_device_registered(void) {
    return registered != NULL;
}
const char* kservice_last_log(void) {
    return last_log;
}

long kservice_ioctl(unsigned int cmd, unsigned long arg) {
    if (!registered || !registered->fops || !registered->fops->unlocked_ioctl) return -ENODEV;
    return registered->fops->unlocked_ioctl(NULL, cmd, arg);
}

void* request_mem_region(unsigned long start, unsigned long n, const char* name) {
    (void)name;
    if ((faults & KS_FAULT_REGION) || region_claimed || !window_attached || start != window_phys ||
        n != window_size)
        return NULL;
    region_claimed = 1;
    /* Callers get a non-null token for success, not memory of the region. */
    return &region_claimed;
}

void release_mem_region(unsigned long start, unsigned long n) {
    (void)start;
    (void)n;
    region_claimed = 0;
}

void __iomem* ioremap(unsigned long phys, unsigned long size) {
    if ((faults & KS_FAULT_IOREMAP) || !window_attached || phys != window_phys ||
        size != window_size)
        return NULL;
    window_mapped = 1;
    return window_cookie;
}

void iounmap(void __iomem* addr) {
    if (addr == window_cookie) window_mapped = 0;
}

/* An access outside the mapped window would be a wild store on the board. */
static u32 window_offset(const void* addr) {
    const unsigned char* p = addr;

    /* The end is exclusive. The mapped flag also stops an access after iounmap, when the block
       itself still exists. */
    if (!window_mapped || p < window_cookie || p >= window_cookie + window_size) {
        fprintf(stderr, "kservice: access outside the EEPROM window\n");
        abort();
    }
    return (u32)(p - window_cookie);
}

u8 ioread8(const void __iomem* addr) {
    return window_bus.read8(window_bus.ctx, window_offset(addr));
}

void iowrite8(u8 value, void __iomem* addr) {
    window_bus.write8(window_bus.ctx, window_offset(addr), value);
}

int misc_register(struct miscdevice* dev) {
    if ((faults & KS_FAULT_REGISTER) || registered) return -EBUSY;
    registered = dev;
    return 0;
}

void misc_deregister(struct miscdevice* dev) {
    if (registered == dev) registered = NULL;
}

/* Both copy directions draw on one budget: after kservice_fail_copy_after(1) one copy passes and
   the next fails. A null pointer is refused without using the budget up. */
static int copy_allowed(const void* user) {
    if (!user) return 0;
    if (copies_left < 0) return 1;
    if (copies_left == 0) return 0;
    copies_left--;
    return 1;
}

unsigned long copy_from_user(void* to, const void __user* from, unsigned long n) {
    /* The result is the number of bytes not copied, so a refusal returns n; a copy is never
       partial. */
    if (!copy_allowed(from)) return n;
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_to_user(void __user* to, const void* from, unsigned long n) {
    if (!copy_allowed(to)) return n;
    memcpy(to, from, n);
    return 0;
}

void sema_init(struct semaphore* sem, int count) {
    sem_init(&sem->sem, 0, (unsigned)count);
}

int down_interruptible(struct semaphore* sem) {
    while (sem_wait(&sem->sem) != 0) {
        /* A wait broken by a signal is retried, so -EINTR stands for other failures of sem_wait. */
        if (errno != EINTR) return -EINTR;
    }
    return 0;
}

void up(struct semaphore* sem) {
    sem_post(&sem->sem);
}

void usleep_range(unsigned long min_us, unsigned long max_us) {
    if (window_bus.delay) window_bus.delay(window_bus.ctx, min_us, max_us);
}

/* Returning the earlier state lets pairs nest: an inner save returns 1, so its restore leaves
   interrupts off until the outer restore passes 0. */
unsigned long kservice_irq_save(void) {
    unsigned long was = (unsigned long)irq_disabled;

    irq_disabled = 1;
    if (window_bus.irq) window_bus.irq(window_bus.ctx, 1);
    return was;
}

void kservice_irq_restore(unsigned long flags) {
    irq_disabled = flags != 0;
    if (window_bus.irq) window_bus.irq(window_bus.ctx, irq_disabled);
}

void pr_err(const char* fmt, ...) {
    va_list ap;

    va_start(ap, fmt);
    /* Longer messages are cut to 159 characters and the terminator, and each call replaces the
       last line. */
    vsnprintf(last_log, sizeof(last_log), fmt, ap);
    va_end(ap);
    fputs(last_log, stderr);
}
