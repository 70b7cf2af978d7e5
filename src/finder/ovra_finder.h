/* ovra_finder: finds the controllers on the local network.
 *
 * Link with -lovra_finder, or load libovra_finder.so with dlopen and look up
 * "LocateSystems". The broadcast address and port come from the discovery_address
 * and finder_port settings (defaults 255.255.255.255 and 1444; environment
 * OVRA_DISCOVERY_ADDRESS and OVRA_FINDER_PORT), read once per process.
 */
#ifndef OVRA_FINDER_H
#define OVRA_FINDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* One result record: 180 bytes, records packed one after another. Numbers
 * are little-endian. Text fields are zero-filled after their end and not
 * terminated when they fill the field. */
#define OVRA_FINDER_RECORD_SIZE 180
#define OVRA_FINDER_OFFSET_TYPE 0    /* u32, 18504 */
#define OVRA_FINDER_OFFSET_ADDRESS 4 /* IPv4 address, network byte order */
#define OVRA_FINDER_OFFSET_PORT 8    /* u16 TCP port of the controller */
#define OVRA_FINDER_OFFSET_CLASS 10  /* u8 controller class */
#define OVRA_FINDER_OFFSET_MODEL 11  /* u8 model and flag byte */
#define OVRA_FINDER_OFFSET_NAME 12   /* char[28] system name */
#define OVRA_FINDER_OFFSET_MAC 40    /* char[12] MAC address as text */
#define OVRA_FINDER_OFFSET_TEXT 52   /* char[128] free text */

/* Broadcasts the discovery request (again every 300 ms) and listens for
 * timeoutMs milliseconds, plus at most one last 100 ms wait. Every controller
 * that answers under a name not yet held is stored at array[count * 180]
 * while fewer than max are held; records past the result stay untouched.
 * Returns the number of records stored (none with a null array). Progress
 * lines go to standard output.
 * Each call uses its own socket, so calls on different threads do not meet. */
unsigned LocateSystems(char* array, unsigned max, unsigned timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
