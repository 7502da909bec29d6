/**
 * Whether the application may show notifications: true when a notification
 * service owns org.freedesktop.Notifications on the session bus and answers
 * within 1.5 s, false otherwise. The promise never rejects; arguments are
 * ignored.
 *
 * @throws Error "Unable to read notification status" when the question
 *   cannot be started at all.
 */
export declare function query(...ignored: unknown[]): Promise<boolean>;

declare const addon: { query: typeof query };
export default addon;
