#pragma once

// The render thread: with r_smp at the first renderer start the back end runs on a thread
// of its own while the main thread builds the next frame. The two threads share the one GL
// context, current on at most one of them at a time; it moves only at the hand-overs below.
// Every function here is called on the main thread.

// The renderer's back end, run by the render thread on each list it is handed.
void GLimp_SetRenderBackEnd(void (*execute)(const void* list));

// Starts the thread when r_smp is set; smpActive tells whether it runs. A creation failure
// is logged and the renderer goes on single-threaded.
void GLimp_SpawnRenderThread();
// Gives up the context and hands the closed list over; null asks the thread to end.
void GLimp_WakeRenderThread(const void* list);
// Returns once the render thread has finished the list handed over and gone idle (at once
// when it already is); the context is then current on no thread.
void GLimp_WaitRenderThread();
// Makes the context current on the calling thread; after a wait the main thread may call GL.
void GLimp_AcquireContext();
// True while the render thread executes a list.
[[nodiscard]] bool GLimp_RenderThreadBusy();
// Ends and joins the thread and frees its primitives; the context is current on the main
// thread again afterwards. Harmless without a thread.
void GLimp_ShutdownRenderThread();
