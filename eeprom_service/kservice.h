/*
 * The kernel services the EEPROM driver uses, for its user-space build.
 *
 * The window is not memory here: every byte access goes to a bus of
 * callbacks (the chip model), so that a test sees each store, read, sleep
 * and interrupt switch the driver makes. The misc device is registered in
 * this process and reached with kservice_ioctl().
 *
 * The first half is the host's side (tests, the simulated device). The
 * kernel-shaped names follow only for the driver and this layer itself
 * (KSERVICE_DRIVER), so that they never leak into other code.
 */
#ifndef EEBURN_KSERVICE_H
#define EEBURN_KSERVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What sits behind the window: byte stores and loads at window offsets, the
 * driver's sleeps and its interrupt switches. */
struct kservice_bus {
    void* ctx;
    uint8_t (*read8)(void* ctx, uint32_t offset);
    void (*write8)(void* ctx, uint32_t offset, uint8_t value);
    void (*delay)(void* ctx, unsigned long min_us, unsigned long max_us);
    void (*irq)(void* ctx, int disabled);
};

/* Faults on demand for the load path. */
enum kservice_fault {
    KS_FAULT_REGION = 1,   /* request_mem_region finds the region busy */
    KS_FAULT_IOREMAP = 2,  /* ioremap fails */
    KS_FAULT_REGISTER = 4, /* misc_register fails */
};

/* Puts a bus behind the physical window [phys, phys + size). */
void kservice_attach_window(unsigned long phys, unsigned long size, const struct kservice_bus* bus);
void kservice_set_faults(int faults);
/* The next n user copies succeed, every later one fails (-1: never fails). */
void kservice_fail_copy_after(int n);
/* Whether the region is claimed, the window mapped, the device registered. */
int kservice_region_claimed(void);
int kservice_window_mapped(void);
int kservice_device_registered(void);
/* The last kernel log line. */
const char* kservice_last_log(void);

/* The module's init and exit. */
int kservice_module_init(void);
void kservice_module_exit(void);
/* The registered device's ioctl entry; -ENODEV when none is registered. */
long kservice_ioctl(unsigned int cmd, unsigned long arg);

#ifdef KSERVICE_DRIVER

#include <errno.h>
#include <semaphore.h>
#include <stddef.h>

typedef uint8_t u8;
typedef uint32_t u32;

#define __user
#define __iomem
#define __init
#define __exit
#define THIS_MODULE NULL
#define ERESTARTSYS 512
#define MODULE_LICENSE(text)
#define MODULE_DESCRIPTION(text)

/* The module's entry points become the two named functions above. */
#define module_init(fn)              \
    int kservice_module_init(void) { \
        return fn();                 \
    }
#define module_exit(fn)               \
    void kservice_module_exit(void) { \
        fn();                         \
    }

struct file;

struct file_operations {
    void* owner;
    long (*unlocked_ioctl)(struct file* file, unsigned int cmd, unsigned long arg);
};

struct miscdevice {
    int minor;
    const char* name;
    const struct file_operations* fops;
};

struct semaphore {
    sem_t sem;
};

void* request_mem_region(unsigned long start, unsigned long n, const char* name);
void release_mem_region(unsigned long start, unsigned long n);
void __iomem* ioremap(unsigned long phys, unsigned long size);
void iounmap(void __iomem* addr);
u8 ioread8(const void __iomem* addr);
void iowrite8(u8 value, void __iomem* addr);
int misc_register(struct miscdevice* dev);
void misc_deregister(struct miscdevice* dev);
unsigned long copy_from_user(void* to, const void __user* from, unsigned long n);
unsigned long copy_to_user(void __user* to, const void* from, unsigned long n);
void sema_init(struct semaphore* sem, int count);
int down_interruptible(struct semaphore* sem);
void up(struct semaphore* sem);
void usleep_range(unsigned long min_us, unsigned long max_us);
unsigned long kservice_irq_save(void);
void kservice_irq_restore(unsigned long flags);
void pr_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#define local_irq_save(flags) ((flags) = kservice_irq_save())
#define local_irq_restore(flags) kservice_irq_restore(flags)

#endif /* KSERVICE_DRIVER */

#ifdef __cplusplus
}
#endif

#endif
