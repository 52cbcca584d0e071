/*
 * Moves disk writes off the calling thread: write() copies bytes into a chunk on the file's
 * pending list and links the file into the manager's dirty list, from which sync() takes the
 * oldest file and writes its batch. Handle and manager share one file_item. Closing a managed
 * handle clears owner and leaves the freeing to the manager; a manager that shuts down first
 * clears manager and leaves it to the handle. Locks nest in one order: handle, item, lists.
 */
#include "engine/base/files/cached_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvo {

// The item's lock guards owner, manager and the pending list; the manager's lists lock guards the
// all_ and dirty_ links.
struct cached_file_manager::file_item {
    mutex lock;
    cached_file_manager* manager = nullptr;  // null once out of the manager
    cached_file* owner = nullptr;            // null once closed
    fileio::file file;
    std::string path;
    file_item* all_prev = nullptr;
    file_item* all_next = nullptr;
    file_item* dirty_next = nullptr;
    // Stays true while sync() writes the file, although the item is off the dirty list then.
    bool queued = false;
    pending_data* head = nullptr;
    pending_data* tail = nullptr;

    // Takes the whole pending list (item locked).
    pending_data* take() {
        pending_data* p = head;
        head = tail = nullptr;
        return p;
    }
};

namespace {

// Writes one batch in order; after a failed or short write the rest of the
// batch is dropped. Frees every chunk.
void write_batch(fileio::file& f, pending_data* p) {
    // A failed write leaves the file's error flag set, and every later write would be refused;
    // clearing it gives each batch a new try.
    f.clearerr();
    bool ok = f.is_open();
    while (p) {
        pending_data* next = p->next;
        if (ok && f.write(p->bytes, p->length) != long(p->length)) ok = false;
        std::free(p);
        p = next;
    }
}

// The item must be off both lists, with no handle using it and its lock released. The lock is
// taken here in an inner scope because it is destroyed with the item.
void free_item(cached_file_manager::file_item* item) {
    pending_data* rest;
    {
        scoped_lock hold(item->lock);
        rest = item->take();
    }
    write_batch(item->file, rest);
    item->file.close();
    delete item;
}

}  // namespace

cached_file_manager::cached_file_manager() = default;

cached_file_manager::~cached_file_manager() {
    stop();
    // Never started: write out what was queued here.
    cleanup();
}

bool cached_file_manager::start() {
    scoped_lock hold(start_lock_);
    if (!stopped_) return true;
    // Cleared before the thread starts, as thread_proc would otherwise see true and leave its loop
    // at once.
    stopped_ = false;
    if (!thread_.run(&cached_file_manager::thread_proc, this)) {
        stopped_ = true;
        return false;
    }
    return true;
}

void cached_file_manager::stop() {
    scoped_lock hold(start_lock_);
    // Set before the join, which waits for the loop to notice it and for the cleanup that follows
    // on that thread.
    stopped_ = true;
    thread_.join();
}

bool cached_file_manager::running() { return !stopped_; }

void cached_file_manager::thread_proc(void* self) {
    auto* m = static_cast<cached_file_manager*>(self);
    while (!m->stopped_) {
        bool did;
        {
            // Held for a single pass and released before the sleep, so flush() can get in between.
            scoped_lock hold(m->sync_lock_);
            did = m->sync();
        }
        if (!did) this_thread::sleep_for(20);
    }
    m->cleanup();
}

void cached_file_manager::flush() {
    // Waits for a pass under way, then keeps other passes out until the dirty list is empty,
    // including data queued meanwhile. The bytes are handed to the system but not fsynced.
    scoped_lock hold(sync_lock_);
    while (sync()) {
    }
}

void cached_file_manager::add_item(file_item* item) {
    scoped_lock hold(lists_lock_);
    item->all_prev = all_tail_;
    item->all_next = nullptr;
    if (all_tail_)
        all_tail_->all_next = item;
    else
        all_head_ = item;
    all_tail_ = item;
}

// The item must not be on the list already: clearing its dirty_next would cut off the items behind
// it.
void cached_file_manager::enqueue_dirty(file_item* item) {
    item->dirty_next = nullptr;
    if (dirty_tail_)
        dirty_tail_->dirty_next = item;
    else
        dirty_head_ = item;
    dirty_tail_ = item;
}

void cached_file_manager::unlink_item(file_item* item) {
    if (item->all_prev)
        item->all_prev->all_next = item->all_next;
    else if (all_head_ == item)
        all_head_ = item->all_next;
    if (item->all_next)
        item->all_next->all_prev = item->all_prev;
    else if (all_tail_ == item)
        all_tail_ = item->all_prev;
    item->all_prev = item->all_next = nullptr;
    if (item->queued) {
        file_item* prev = nullptr;
        // The dirty list has no back links, so the predecessor is found by walking. Removing C
        // from A, B, C leaves prev at B, which becomes the tail.
        for (file_item* i = dirty_head_; i; prev = i, i = i->dirty_next) {
            if (i != item) continue;
            if (prev)
                prev->dirty_next = i->dirty_next;
            else
                dirty_head_ = i->dirty_next;
            if (dirty_tail_ == i) dirty_tail_ = prev;
            break;
        }
        item->dirty_next = nullptr;
    }
}

bool cached_file_manager::sync() {
    file_item* item;
    {
        scoped_lock hold(lists_lock_);
        item = dirty_head_;
        if (!item) return false;
        dirty_head_ = item->dirty_next;
        if (!dirty_head_) dirty_tail_ = nullptr;
        item->dirty_next = nullptr;
    }
    item->lock.lock();
    if (item->owner) {
        pending_data* batch = item->take();
        // Released during the disk write so that writers can start a new pending list. As queued
        // is still true, neither write() nor close() links the item again; the test after the
        // batch catches what they did.
        item->lock.unlock();
        write_batch(item->file, batch);
        scoped_lock hold_item(item->lock);
        scoped_lock hold_lists(lists_lock_);
        // New chunks or a close during the write send the item to the back of the list, behind
        // other waiting files.
        if (!item->owner || item->head)
            enqueue_dirty(item);
        else
            item->queued = false;
    } else {
        {
            scoped_lock hold_lists(lists_lock_);
            // The item was already taken off the dirty list above, so clearing the flag first
            // spares unlink_item the search.
            item->queued = false;
            unlink_item(item);
        }
        item->lock.unlock();
        free_item(item);
    }
    return true;
}

void cached_file_manager::cleanup() {
    for (;;) {
        file_item* item;
        {
            scoped_lock hold(lists_lock_);
            item = all_head_;
        }
        if (!item) return;
        item->lock.lock();
        {
            scoped_lock hold(lists_lock_);
            // Here queued must still hold its value, since unlink_item searches the dirty list
            // only when it is set.
            unlink_item(item);
            item->queued = false;
        }
        // From now on the handle no longer reaches for the manager, so it may outlive it.
        item->manager = nullptr;
        if (!item->owner) {
            item->lock.unlock();
            free_item(item);
            continue;
        }
        // Still held: write it out and close it; the handle answers 0 to
        // later writes and frees the item when it closes.
        pending_data* batch = item->take();
        // Written under the item lock, unlike in sync(), so no writer can add a chunk between this
        // batch and the close.
        write_batch(item->file, batch);
        item->file.close();
        item->lock.unlock();
    }
}

cached_file::~cached_file() { close(); }

bool cached_file::create(cached_file_manager* manager, const char* path) {
    close();
    if (!path || !*path) return false;
    auto* item = new (std::nothrow) cached_file_manager::file_item;
    if (!item) return false;
    // Without truncate or append, writing starts at offset 0 over whatever the file already holds.
    if (!item->file.open(path, fileio::mode_write | fileio::mode_create)) {
        delete item;
        return false;
    }
    item->path = path;
    item->owner = this;
    item->manager = manager;
    if (manager) manager->add_item(item);
    scoped_lock hold(lock_);
    item_ = item;
    return true;
}

size_t cached_file::write(const void* data, size_t length) {
    if (!data || !length) return 0;
    scoped_lock hold(lock_);
    cached_file_manager::file_item* item = item_;
    if (!item) return 0;
    scoped_lock hold_item(item->lock);
    if (!item->file.is_open()) return 0;
    if (!item->manager) {
        // Not managed: write through at once.
        item->file.clearerr();
        long n = item->file.write(data, length);
        return n > 0 ? size_t(n) : 0;
    }
    // The size counts from the offset of bytes, so the one-element array adds nothing: with 8-byte
    // pointers and size_t, 100 bytes of data take 16 + 100.
    auto* chunk = static_cast<pending_data*>(std::malloc(offsetof(pending_data, bytes) + length));
    if (!chunk) return 0;
    chunk->next = nullptr;
    chunk->length = length;
    std::memcpy(chunk->bytes, data, length);
    if (item->tail)
        item->tail->next = chunk;
    else
        item->head = chunk;
    item->tail = chunk;
    // One link serves any number of chunks; a file already queued only grows its pending list.
    if (!item->queued) {
        scoped_lock hold_lists(item->manager->lists_lock_);
        item->queued = true;
        item->manager->enqueue_dirty(item);
    }
    return length;
}

void cached_file::close() {
    cached_file_manager::file_item* item;
    {
        scoped_lock hold(lock_);
        item = item_;
        // Detached under the lock, so a second close() finds null and returns.
        item_ = nullptr;
    }
    if (!item) return;
    item->lock.lock();
    item->owner = nullptr;
    if (item->manager) {
        // The flush thread writes what is pending, then closes and frees it.
        if (!item->queued) {
            // A file with nothing pending is queued too, because a sync() pass is what finds owner
            // null and frees the item.
            scoped_lock hold_lists(item->manager->lists_lock_);
            item->queued = true;
            item->manager->enqueue_dirty(item);
        }
        item->lock.unlock();
        return;
    }
    item->lock.unlock();
    free_item(item);
}

std::string cached_file::filename() {
    scoped_lock hold(lock_);
    return item_ ? item_->path : std::string();
}

bool cached_file::is_open() {
    scoped_lock hold(lock_);
    if (!item_) return false;
    // After the manager's cleanup the item remains but its file is closed, so this answers false
    // while filename() still gives the path.
    scoped_lock hold_item(item_->lock);
    return item_->file.is_open();
}

}  // namespace kelvo
