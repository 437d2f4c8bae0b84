#pragma once

// The EFX functions are exported by OpenAL Soft itself; no need to look them up at run time.
#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <string>
#include <utility>
#include <vector>

namespace Audio {

struct AudioData;
struct ReverbPreset;

// Reads and clears the OpenAL error state. With a line of 0 or more any error is warned
// about; with a negative line only while audio.al.checkAllCalls is on. Returns the code.
ALenum CheckALError(int line);
[[nodiscard]] const char* ALErrorName(ALenum error);

// The check that follows every AL call of the audio system: only with audio.al.checkAllCalls
// on, and then with the caller's line.
// The line comes from the compiler builtin that GCC and Clang both give as a default argument.
void CheckAfterCall(int line = __builtin_LINE());

// Owners of one OpenAL object each; 0 (or null) is "none". Move-only; moving leaves none.
template <typename T, typename Closer>
class ALCOwner {
public:
    ALCOwner() = default;
    explicit ALCOwner(T* object)
        : m_object(object)
    {
    }
    ~ALCOwner() { Release(); }
    ALCOwner(ALCOwner&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ALCOwner& operator=(ALCOwner&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ALCOwner(const ALCOwner&) = delete;
    ALCOwner& operator=(const ALCOwner&) = delete;

    void Release()
    {
        if (m_object)
            Closer::Close(std::exchange(m_object, nullptr));
    }
    [[nodiscard]] T* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

struct DeviceCloser {
    static void Close(ALCdevice* device);
};
struct ContextDestroyer {
    static void Close(ALCcontext* context);
};

// An open output device; releasing closes it.
using ALDevice = ALCOwner<ALCdevice, DeviceCloser>;
// A context; releasing destroys it.
using ALContext = ALCOwner<ALCcontext, ContextDestroyer>;

// The common shape of the AL object owners: an id, deleted by Deleter when not 0.
template <typename Deleter>
class ALObject {
public:
    ALObject() = default;
    explicit ALObject(ALuint id)
        : m_id(id)
    {
    }
    ~ALObject() { Release(); }
    ALObject(ALObject&& other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    ALObject& operator=(ALObject&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ALObject(const ALObject&) = delete;
    ALObject& operator=(const ALObject&) = delete;

    void Release()
    {
        if (m_id != 0)
            Deleter::Delete(std::exchange(m_id, 0));
    }
    [[nodiscard]] ALuint Id() const { return m_id; }
    // Hands the id over; the wrapper is left with none.
    [[nodiscard]] ALuint TakeId() { return std::exchange(m_id, 0); }

private:
    ALuint m_id = 0;
};

struct BufferDeleter {
    static void Delete(ALuint id);
};
struct SourceDeleter {
    static void Delete(ALuint id);
};
struct EffectDeleter {
    static void Delete(ALuint id);
};
struct EffectSlotDeleter {
    static void Delete(ALuint id);
};

class ALBuffer : public ALObject<BufferDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALBuffer Generate();
    // Uploads the PCM; returns the upload's OpenAL error code, read in every case.
    ALenum Feed(const AudioData& data);
};

class ALSource : public ALObject<SourceDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALSource Generate();

    void SetRelative(bool relative);
    void SetPosition(const float position[3]);
    void SetVelocity(const float velocity[3]);
    void SetGain(float gain);
    void SetLooping(bool loop);
    // The buffer stays with its owner.
    void SetBuffer(const ALBuffer& buffer);
    void Play();
    void Stop();
    [[nodiscard]] bool IsStopped();
    [[nodiscard]] int GetBuffersQueued();
    // The source takes the buffer over; the wrapper is left with none.
    void QueueBuffer(ALBuffer buffer);
    // The caller owns the returned buffer.
    [[nodiscard]] ALBuffer UnqueueBuffer();
    // A streaming source is stopped and its queued buffers deleted; others are left alone.
    void ResetBuffers();
};

class ALEffect : public ALObject<EffectDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALEffect Generate();
    void ApplyReverbPreset(const ReverbPreset& preset);
};

class ALEffectSlot : public ALObject<EffectSlotDeleter> {
public:
    using ALObject::ALObject;
    [[nodiscard]] static ALEffectSlot Generate();
    void SetEffect(const ALEffect& effect);
    void SetGain(float gain);
};

namespace ALListener {
void SetGain(float gain);
}

// Device names from the NUL-separated lists of alcGetString; empty when there is none.
[[nodiscard]] std::vector<std::string> ListDevices();
[[nodiscard]] std::vector<std::string> ListCaptureDevices();
// The information text of printALInfo; either device may be null.
[[nodiscard]] std::string GetALInfo(ALCdevice* device, ALCdevice* captureDevice);

} // namespace Audio
