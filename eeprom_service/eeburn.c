/*
 * eeburn: page writes into the board's 8 KB parallel EEPROM.
 *
 * One request writes at most one 64-byte page: the chip's unlock sequence,
 * the data bytes with interrupts off, then toggle-bit polling of the last
 * byte and a read-back that the caller compares with what it wrote.
 *
 * Built as the kernel module against the kernel's headers, and in user
 * space over kservice.h, which stands in for the kernel services used here.
 */
#ifdef __KERNEL__
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/init.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/irqflags.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/semaphore.h>
#include <linux/uaccess.h>
#else
#define KSERVICE_DRIVER
#include "kservice.h"
#endif

#include "eeburn/eeburn.h"

#define EEPROM_REGION_NAME "zelv_eeprom"
#define UNLOCK_ADDR1 0x1555
#define UNLOCK_ADDR2 0x0AAA
#define TOGGLE_BIT 0x40

static struct EepromIoReq eeprom;
static u8 eeprom_buf[EEBURN_PAGE_SIZE];
static struct semaphore eeprom_sem;
static void __iomem* eeprom_adr;

/* Sleeps until the last written byte stops toggling bit 6; the result is
 * the number of sleeps taken, EEBURN_MAX_POLLS when it never settled. */
static u32 eeprom_poll(u32 last) {
    u32 count = 0;

    for (;;) {
        u8 a = ioread8(eeprom_adr + last);
        u8 b = ioread8(eeprom_adr + last);

        if ((a & TOGGLE_BIT) == (b & TOGGLE_BIT)) return count;
        usleep_range(3900, 4100);
        if (count + 1 == EEBURN_MAX_POLLS) return EEBURN_MAX_POLLS;
        count++;
    }
}

static void eeprom_page_write(u32 offset, u32 length) {
    unsigned long flags;
    u32 i;

    /* Nothing may delay the sequence: the chip drops out of page-load mode
     * when the gap between two stores grows too long. */
    local_irq_save(flags);
    iowrite8(0xAA, eeprom_adr + UNLOCK_ADDR1);
    iowrite8(0x55, eeprom_adr + UNLOCK_ADDR2);
    iowrite8(0xA0, eeprom_adr + UNLOCK_ADDR1);
    for (i = 0; i < length; i++) iowrite8(eeprom_buf[i], eeprom_adr + offset + i);
    local_irq_restore(flags);

    eeprom.length = eeprom_poll(offset + length - 1);
    for (i = 0; i < length; i++) eeprom_buf[i] = ioread8(eeprom_adr + offset + i);
}

/* The static request copy and buffer are shared by every caller, so the
 * whole request runs under eeprom_sem. */
static long eeprom_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    struct EepromIoReq __user* ureq = (struct EepromIoReq __user*)arg;
    void __user* ubuf;
    u32 asked;
    long rc = 0;

    (void)file;
    if (cmd != EEBURN_IOC_PAGE_WRITE) return -EINVAL;
    if (down_interruptible(&eeprom_sem)) return -ERESTARTSYS;

    if (copy_from_user(&eeprom, ureq, sizeof(eeprom))) {
        rc = -EFAULT;
        goto out;
    }
    if (!eeburn_request_fits(eeprom.offset, eeprom.length)) {
        rc = -EINVAL;
        goto out;
    }
    asked = eeprom.length;
    ubuf = (void __user*)(uintptr_t)eeprom.buffer;
    if (copy_from_user(eeprom_buf, ubuf, asked)) {
        rc = -EFAULT;
        goto out;
    }
    if (eeprom.write) eeprom_page_write(eeprom.offset, asked);

    if (copy_to_user(ureq, &eeprom, sizeof(eeprom)) || copy_to_user(ubuf, eeprom_buf, asked))
        rc = -EFAULT;
out:
    up(&eeprom_sem);
    return rc;
}

static const struct file_operations eeprom_fops = {
    .owner = THIS_MODULE,
    .unlocked_ioctl = eeprom_ioctl,
};

static struct miscdevice eeprom_dev = {
    .minor = 0,
    .name = EEBURN_NAME,
    .fops = &eeprom_fops,
};

static int __init eeprom_init(void) {
    if (!request_mem_region(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE, EEPROM_REGION_NAME)) {
        pr_err("%s: error obtaning EEPROM resource\n", __func__);
        return -ENOMEM;
    }
    eeprom_adr = ioremap(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
    if (!eeprom_adr) {
        pr_err("%s: Unable to map mem space to driver\n", __func__);
        release_mem_region(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
        return -ENOMEM;
    }
    sema_init(&eeprom_sem, 1);
    if (misc_register(&eeprom_dev)) {
        pr_err("%s: cannot register\n", __func__);
        iounmap(eeprom_adr);
        eeprom_adr = NULL;
        release_mem_region(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
        return -ENOMEM;
    }
    return 0;
}

/* The device goes first so that no request can reach an unmapped window. */
static void __exit eeprom_exit(void) {
    misc_deregister(&eeprom_dev);
    iounmap(eeprom_adr);
    eeprom_adr = NULL;
    release_mem_region(EEBURN_WINDOW_PHYS, EEBURN_WINDOW_SIZE);
}

module_init(eeprom_init);
module_exit(eeprom_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Page writes into the board EEPROM window");
