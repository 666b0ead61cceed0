/*
 * Renders through OpenGL 3.3 into an offscreen back buffer and copies it to the window in Present.
 * Texture handles index entries that point into pages: plain images up to 512 pixels share 2048 x
 * 2048 atlas pages packed by shelves, while larger images and render targets own a page. Draw and
 * DrawQuad append vertices, each carrying its texture's rectangle in the page, to one batch of a
 * single primitive class and page. Each state setter that makes a change, and each upload and
 * read, flushes that batch first, so queued draws use the state they were made under. Flush picks
 * one of 128 shader variants from the current states, linking it on first use, and sends the batch
 * in one draw call.
 */
#include "platform/gl_device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/window.h"

namespace kv::platform {

namespace {

// What a batch vertex carries beyond the caller's vertex: the texture's rectangle in its
// page, in texels (a width of 0 marks an untextured vertex).
struct BatchVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
  uint16_t rx, ry, rw, rh;
};
// Twelve bytes of position, four of colour, eight of texture coordinates and eight of rectangle;
// the attribute offsets and stride set in Create rely on this layout.
static_assert(sizeof(BatchVertex) == 32);

constexpr int kAtlasSize = 2048;
// Larger images also skip the atlas so that one image never takes more than a quarter of a page's
// side.
constexpr int kAtlasMaxSide = 512;       // larger images get a page of their own
// Triangle batches are indexed with 16-bit indices; the limit is a multiple of 6 so that
// long primitives split into whole triangles.
constexpr size_t kMaxBatchVertices = 65532;

// A batch holds one class only; strips and fans become independent lines and triangles, so they
// share the class of the matching list.
enum Class { kPoints = 0, kLines = 1, kTriangles = 2 };

// One program per combination of the states that change what a fragment does: the
// software rasteriser compiles each to straight-line code, where uniform switches would
// leave branches in every pixel.
// kWhite is a property of the batch rather than a state: every vertex of it is opaque white
// and unlit, so the colour changes nothing and is neither passed on nor multiplied.
enum VariantBit {
  kFlat = 1,
  kModulate = 2,
  kRepeatBit = 4,
  kAlphaTest = 8,
  kFogBit = 16,
  kLitBit = 32,
  kWhite = 64
};
// Seven variant bits give 2^7 = 128 programs; a slot keeps id 0 until that combination is first
// used.
constexpr int kVariants = 128;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// The source has no #version line: Compile puts the version and one #define per variant bit in
// front, and SHADE expands to flat or smooth.
const char* kVertexShader = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aRect;
// Normals are a constant attribute until the lighting stage uses them.
layout(location = 4) in vec3 aNormal;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
uniform vec2 uPixel;
uniform vec2 uInvPage;
#ifdef LIT
uniform mat3 uNormalMat;  // the inverse transpose of the world matrix
uniform int uLightCount;
uniform vec4 uLightPos[8];     // xyz: position (w = 1) or direction (w = 0)
uniform vec3 uLightColour[8];
uniform vec3 uLightAtt[8];     // range, attenuation 0, attenuation 1
#endif
#ifndef WHITE
SHADE out vec4 vColour;
#endif
out vec2 vUV;
#ifdef REPEAT
flat out vec4 vRect;
#else
flat out vec4 vBounds;
#endif
#ifdef FOG
out float vEyeZ;
#endif
void main() {
  vec4 eye = uView * (uWorld * vec4(aPos, 1.0));
  vec4 p = uProj * eye;
  // Matrices follow the left-handed convention with depth 0..1 and y up in clip space,
  // while our framebuffers keep the top row first: flip y, move depth to -1..1, and put
  // pixel centres on whole coordinates.
  p.y = -p.y;
  p.xy += uPixel * p.w;
  p.z = 2.0 * p.z - p.w;
  gl_Position = p;
#ifdef LIT
  // Normals are not renormalised, as the fixed-function pipeline does by default.
  vec3 wp = (uWorld * vec4(aPos, 1.0)).xyz;
  vec3 n = uNormalMat * aNormal;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 l;
    float att = 1.0;
    if (uLightPos[i].w > 0.5) {
      vec3 d = uLightPos[i].xyz - wp;
      float dist = length(d);
      if (dist > uLightAtt[i].x) continue;
      l = dist > 0.0 ? d / dist : vec3(0.0);
      float k = uLightAtt[i].y + uLightAtt[i].z * dist;
      att = k > 0.0 ? 1.0 / k : 1.0;
    } else {
      float len = length(uLightPos[i].xyz);
      l = len > 0.0 ? -uLightPos[i].xyz / len : vec3(0.0);
    }
    sum += uLightColour[i] * max(dot(n, l), 0.0) * att;
  }
  vColour = vec4(clamp(aColour.rgb * sum, 0.0, 1.0), aColour.a);
#elif !defined(WHITE)
  vColour = aColour;
#endif
#ifdef REPEAT
  vUV = aUV;
  vRect = aRect;
#else
  vUV = (aRect.xy + aUV * aRect.zw) * uInvPage;
  vBounds = aRect.z > 0.0 ? vec4((aRect.xy + vec2(0.5)) * uInvPage,
                                 (aRect.xy + max(aRect.zw - vec2(0.5), vec2(0.5))) * uInvPage)
                          : vec4(-1.0);
#endif
#ifdef FOG
  vEyeZ = eye.z;
#endif
}
)";

// With REPEAT the coordinates wrap inside the image's own rectangle through fract, since an atlas
// page cannot use the sampler's repeat mode; without it the vertex shader has already mapped them
// into the page.
const char* kFragmentShader = R"(
uniform sampler2D uTex;
uniform vec2 uInvPage;
uniform vec3 uFogColour;
uniform vec2 uFogRange;  // end, 1 / (end - start)
#ifndef WHITE
SHADE in vec4 vColour;
#endif
in vec2 vUV;
#ifdef REPEAT
flat in vec4 vRect;
#else
flat in vec4 vBounds;
#endif
#ifdef FOG
in float vEyeZ;
#endif
out vec4 oColour;
void main() {
  // Clamping to the outer texel centres reproduces edge clamping inside an atlas page:
  // linear filtering never reaches a neighbour's texels. Untextured primitives have an
  // empty rectangle (or negative bounds); the flag is read from those rather than passed
  // as an input of its own, which costs a software rasteriser more than the comparison.
#ifdef REPEAT
  float untextured = vRect.z > 0.0 ? 0.0 : 1.0;
  vec2 t = clamp(fract(vUV) * vRect.zw, vec2(0.5), max(vRect.zw - vec2(0.5), vec2(0.5)));
  vec2 at = (vRect.xy + t) * uInvPage;
#else
  // Without repeating, the vertex program gives page coordinates and their bounds.
  float untextured = vBounds.x < 0.0 ? 1.0 : 0.0;
  vec2 at = clamp(vUV, vBounds.xy, vBounds.zw);
#endif
  // Texels lie in 0..1, so the larger of a texel and the flag is the texel, or white for an
  // untextured primitive: one operation where a mix takes three.
  vec4 tx = max(texture(uTex, at), vec4(untextured));
#if defined(WHITE)
  vec4 c = tx;  // white modulates nothing, and an untextured primitive is white already
#elif defined(MODULATE)
  vec4 c = tx * vColour;
#else
  vec4 c = mix(tx, vColour, untextured);
#endif
#ifdef ALPHATEST
  if (c.a <= 0.0) discard;
#endif
#ifdef FOG
  float f = clamp((uFogRange.x - vEyeZ) * uFogRange.y, 0.0, 1.0);
  c.rgb = mix(uFogColour, c.rgb, f);
#endif
  oColour = c;
}
)";

// Uniform locations of one linked program. A uniform that a variant's defines leave out has
// location -1, and GL ignores uploads to location -1, so ApplyUniforms sends every uniform to
// every variant.
struct Program {
  GLuint id = 0;
  GLint world = -1, view = -1, proj = -1, pixel = -1, tex = -1, inv_page = -1, fog_colour = -1,
        fog_range = -1, normal_mat = -1, light_count = -1, light_pos = -1, light_colour = -1,
        light_att = -1;
};

// Returns the shader object, or 0 with the info log in error. For example, variant 2 | 16 defines
// SHADE as smooth plus MODULATE and FOG.
GLuint Compile(GLenum type, int variant, const char* body, std::string* error) {
  std::string src = "#version 330 core\n";
  src += (variant & kFlat) ? "#define SHADE flat\n" : "#define SHADE smooth\n";
  if (variant & kModulate) src += "#define MODULATE\n";
  if (variant & kRepeatBit) src += "#define REPEAT\n";
  if (variant & kAlphaTest) src += "#define ALPHATEST\n";
  if (variant & kFogBit) src += "#define FOG\n";
  if (variant & kLitBit) src += "#define LIT\n";
  if (variant & kWhite) src += "#define WHITE\n";
  src += body;
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// The fragment shader is compiled only after the vertex shader succeeds. Both are deleted once
// linking is done, as the program keeps what it needs. After a failed link prog.id is still set,
// and ApplyUniforms deletes it.
bool Link(Program& prog, int variant, std::string* error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, variant, kVertexShader, error);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, variant, kFragmentShader, error) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  prog.id = glCreateProgram();
  glAttachShader(prog.id, vs);
  glAttachShader(prog.id, fs);
  glLinkProgram(prog.id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(prog.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(prog.id, sizeof log, nullptr, log);
    if (error) *error = std::string("shader link: ") + log;
    return false;
  }
  auto loc = [&](const char* n) { return glGetUniformLocation(prog.id, n); };
  prog.world = loc("uWorld");
  prog.view = loc("uView");
  prog.proj = loc("uProj");
  prog.pixel = loc("uPixel");
  prog.tex = loc("uTex");
  prog.inv_page = loc("uInvPage");
  prog.fog_colour = loc("uFogColour");
  prog.fog_range = loc("uFogRange");
  prog.normal_mat = loc("uNormalMat");
  prog.light_count = loc("uLightCount");
  prog.light_pos = loc("uLightPos");
  prog.light_colour = loc("uLightColour");
  prog.light_att = loc("uLightAtt");
  return true;
}

// Maps the device's blend codes to GL factors; a code it does not know yields fallback, which the
// caller sets to the factor already in use.
GLenum GlFactor(int f, GLenum fallback) {
  switch (f) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return fallback;
  }
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

struct GlDevice::Impl {
  struct Rect {
    int x, y, w, h;
  };
  // A row of an atlas page: its top y, its height h, and x, where the next image on it goes.
  struct Shelf {
    int y, h, x;
  };
  // An atlas page's live counts its alive entries, and shelves, used_y and free_rects are its
  // packing state. A page with tex 0 is unused and listed in free_pages.
  struct Page {
    GLuint tex = 0;
    int w = 0, h = 0;
    bool atlas = false;
    int live = 0;
    std::vector<Shelf> shelves;
    int used_y = 0;
    std::vector<Rect> free_rects;
    GLuint fbo = 0, depth = 0;  // render targets only
  };
  // slot can be larger than r: a shelf slot takes the shelf's full height, and a reused free
  // rectangle is taken whole.
  struct Entry {
    bool alive = false;
    int page = -1;
    Rect r{};      // the image in the page
    Rect slot{};   // what was taken from the page (returned on free)
    bool target = false;
  };

  // Freed entries and pages are reused through the free lists, so a handle number can come back
  // for a new texture.
  std::vector<Page> pages;
  std::vector<int> free_pages;
  std::vector<Entry> entries;
  std::vector<int> free_entries;

  Program programs[kVariants];
  // -1 until ApplyUniforms first puts a program in use.
  int program = -1;  // the variant in use
  GLuint vao = 0, vbo = 0, ibo = 0, nbo = 0;
  GLuint mesh_vao = 0;
  struct Mesh {
    GLuint vbo = 0;
    int n = 0;
  };
  std::vector<Mesh> meshes;
  std::vector<int> free_meshes;
  size_t nbo_capacity = 0;
  size_t vbo_capacity = 0, ibo_capacity = 0;
  GLuint samplers[2] = {0, 0};  // nearest, linear
  GLuint bb_fbo = 0, bb_depth = 0, bb_tex = 0;
  GLuint sharp_fbo = 0, sharp_rb = 0;  // the enlarged frame of the sharp filter
  int sharp_w = 0, sharp_h = 0;

  std::vector<BatchVertex> verts;
  // Normals of a lit batch, three floats per vertex of `verts` (empty otherwise).
  std::vector<float> normals;
  // Whether the queued batch carries normals; a change forces a flush because attribute 4 is
  // either a buffer or a constant for a whole draw call.
  bool batch_normals = false;
  GlLight lights[kMaxGlLights];
  int light_count = 0;
  // Triangle batches draw by index: a quad is four vertices and six indices, which saves
  // the rasteriser a third of its vertex work.
  std::vector<uint16_t> indices;
  // batch_cls is -1 for an empty batch, and batch_page stays -1 until a textured draw joins.
  int batch_cls = -1;
  int batch_page = -1;
  bool batch_white = true;  // every vertex of the batch is opaque white
  void ClearBatch() {
    verts.clear();
    indices.clear();
    normals.clear();
    batch_cls = -1;
    batch_page = -1;
    batch_white = true;
  }
  // -1 after some other texture was bound (the back buffer, a new page), so the next textured draw
  // binds its page again.
  int bound_page = -1;
  int uniform_page_w = 0, uniform_page_h = 0;  // the page size the program was last given

  // render state
  GLenum src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
  int src_code = kBlendSrcAlpha, dst_code = kBlendInvSrcAlpha;
  bool linear = true, modulate = true, repeat = false, culling = false, smooth = true,
       lighting = false, depth_test = false;
  bool fog = false;
  float fog_colour[3] = {0, 0, 0};
  float fog_start = 0, fog_end = 1;
  float matrices[3][16];
  int vp[4] = {0, 0, 1, 1};
  bool uniforms_dirty = true;

  ~Impl() {
    for (Page& p : pages) {
      if (p.fbo) glDeleteFramebuffers(1, &p.fbo);
      if (p.depth) glDeleteRenderbuffers(1, &p.depth);
      if (p.tex) glDeleteTextures(1, &p.tex);
    }
    if (bb_fbo) glDeleteFramebuffers(1, &bb_fbo);
    if (sharp_fbo) glDeleteFramebuffers(1, &sharp_fbo);
    if (sharp_rb) glDeleteRenderbuffers(1, &sharp_rb);
    if (bb_tex) glDeleteTextures(1, &bb_tex);
    if (bb_depth) glDeleteRenderbuffers(1, &bb_depth);
    if (samplers[0]) glDeleteSamplers(2, samplers);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (nbo) glDeleteBuffers(1, &nbo);
    for (Mesh& mesh : meshes)
      if (mesh.vbo) glDeleteBuffers(1, &mesh.vbo);
    if (mesh_vao) glDeleteVertexArrays(1, &mesh_vao);
    if (ibo) glDeleteBuffers(1, &ibo);
    if (vao) glDeleteVertexArrays(1, &vao);
    for (Program& p : programs)
      if (p.id) glDeleteProgram(p.id);
  }

  // Reuses a freed page slot when there is one. Pending GL errors are drained first so that the
  // check after glTexImage2D sees only this allocation. On failure the slot goes back to the free
  // list and -1 is returned.
  int NewPage(int w, int h, bool atlas) {
    int idx;
    if (!free_pages.empty()) {
      idx = free_pages.back();
      free_pages.pop_back();
    } else {
      idx = int(pages.size());
      pages.emplace_back();
    }
    Page& p = pages[idx];
    p = Page{};
    p.w = w;
    p.h = h;
    p.atlas = atlas;
    glGenTextures(1, &p.tex);
    glBindTexture(GL_TEXTURE_2D, p.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    // Binding the new texture displaced the page that was bound.
    bound_page = -1;
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &p.tex);
      p.tex = 0;
      free_pages.push_back(idx);
      return -1;
    }
    return idx;
  }

  // Deletes the page's GL objects, resets it to an unused page and lists its index as free.
  void DropPage(int idx) {
    Page& p = pages[idx];
    if (p.fbo) glDeleteFramebuffers(1, &p.fbo);
    if (p.depth) glDeleteRenderbuffers(1, &p.depth);
    if (p.tex) glDeleteTextures(1, &p.tex);
    p = Page{};
    free_pages.push_back(idx);
    if (bound_page == idx) bound_page = -1;
  }

  // Shelf packing: images of similar height share a shelf; freed slots are reused by
  // images that fit in them, and an emptied page starts over.
  bool AtlasPlace(Page& p, int w, int h, Rect* out) {
    // A freed slot that is large enough is taken whole, however much larger it is; it is not
    // split.
    for (size_t i = 0; i < p.free_rects.size(); ++i) {
      Rect r = p.free_rects[i];
      if (r.w >= w && r.h >= h) {
        p.free_rects[i] = p.free_rects.back();
        p.free_rects.pop_back();
        *out = r;
        return true;
      }
    }
    for (Shelf& s : p.shelves) {
      // A shelf takes images from its own height down to about two thirds of it: with h = 20 it
      // accepts shelves 20 to 34 pixels high (20 + 10 + 4). The slot is the full shelf height, so
      // nothing is placed beneath the image.
      if (s.h >= h && s.h <= h + h / 2 + 4 && s.x + w <= p.w) {
        *out = {s.x, s.y, w, s.h};
        s.x += w;
        return true;
      }
    }
    // Otherwise a new shelf exactly h high opens below the last one; false when the page has no
    // height left.
    if (p.used_y + h <= p.h) {
      p.shelves.push_back({p.used_y, h, w});
      *out = {0, p.used_y, w, h};
      p.used_y += h;
      return true;
    }
    return false;
  }
};

GlDevice::GlDevice() : impl_(std::make_unique<Impl>()) {}

GlDevice::~GlDevice() = default;

// Only the start-up variant is linked here, so that a driver that cannot compile the shaders fails
// creation at once instead of at the first draw.
std::unique_ptr<GlDevice> GlDevice::Create(std::string* error) {
  std::unique_ptr<GlDevice> d(new GlDevice());
  Impl& m = *d->impl_;
  // The start-up states' program; the others are made when first needed.
  if (!Link(m.programs[kModulate], kModulate, error)) return nullptr;
  // The world, view and projection matrices start as identity.
  for (auto& mat : m.matrices) std::memcpy(mat, kIdentity, sizeof kIdentity);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &d->max_texture_size_);

  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  glGenBuffers(1, &m.ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);  // part of the vertex array's state
  const GLsizei stride = sizeof(BatchVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(BatchVertex, x));
  glEnableVertexAttribArray(1);
  // Size GL_BGRA reads the colour's four bytes in B, G, R, A order and normalises them to 0..1.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        (void*)offsetof(BatchVertex, colour));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(BatchVertex, u));
  glEnableVertexAttribArray(3);
  // Not normalised: the shader receives the rectangle in whole texels.
  glVertexAttribPointer(3, 4, GL_UNSIGNED_SHORT, GL_FALSE, stride,
                        (void*)offsetof(BatchVertex, rx));
  glVertexAttrib3f(4, 0.0f, 0.0f, 0.0f);  // vertices without normals
  glGenBuffers(1, &m.nbo);

  // Sampler 0 filters nearest and sampler 1 linear; SetLinearFilter switches which one is bound to
  // unit 0, and the clamped wrap keeps each page from wrapping at its edges.
  glGenSamplers(2, m.samplers);
  for (int i = 0; i < 2; ++i) {
    const GLint f = i ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(m.samplers[i], GL_TEXTURE_MIN_FILTER, f);
    glSamplerParameteri(m.samplers[i], GL_TEXTURE_MAG_FILTER, f);
    glSamplerParameteri(m.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glActiveTexture(GL_TEXTURE0);
  // Linear filtering is the start-up state, matching m.linear.
  glBindSampler(0, m.samplers[1]);

  glEnable(GL_BLEND);
  glBlendFunc(m.src, m.dst);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  // The scissor test stays on: SetViewport keeps the scissor equal to the viewport, and only
  // clears of a whole buffer turn it off for a moment.
  glEnable(GL_SCISSOR_TEST);
  // Flat shading takes the colour of a triangle's first vertex.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Rows of 32-bit pixels always meet a 4-byte alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);

  glGenFramebuffers(1, &m.bb_fbo);
  glGenRenderbuffers(1, &m.bb_depth);
  m.verts.reserve(kMaxBatchVertices);
  // Quads need six indices for every four vertices, hence 3 / 2.
  m.indices.reserve(kMaxBatchVertices * 3 / 2);
  // The back buffer starts at 640 x 480.
  if (!d->SetBackBufferSize(640, 480)) {
    if (error) *error = "cannot create the offscreen back buffer";
    return nullptr;
  }
  return d;
}

bool GlDevice::SetBackBufferSize(int w, int h) {
  Impl& m = *impl_;
  if (w < 1 || h < 1) return false;
  // At the same size the buffer and its picture are kept.
  if (w == bb_w_ && h == bb_h_) return true;
  // Draws still queued go to the old buffer before it is replaced.
  Flush();
  // A BGRA texture is the rasteriser's own pixel layout, which it blends fastest. The
  // picture has no alpha channel, like a desktop display: its alpha stays 1 (never
  // written, see ColourMask), so destination alpha reads as 1.
  if (!m.bb_tex) glGenTextures(1, &m.bb_tex);
  glBindTexture(GL_TEXTURE_2D, m.bb_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               nullptr);
  // Binding bb_tex displaced whatever page texture was bound.
  m.bound_page = -1;
  glBindRenderbuffer(GL_RENDERBUFFER, m.bb_depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, m.bb_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.bb_tex, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m.bb_depth);
  // On an incomplete framebuffer bb_w_ and bb_h_ keep the old size and false is returned.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  bb_w_ = w;
  bb_h_ = h;
  // A new back buffer starts black with the depth buffer at its far value.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  ColourMask();
  // A bound render target stays bound; otherwise the viewport follows the new back buffer size.
  if (target_ >= 0) {
    // Keep drawing where we were.
    glBindFramebuffer(GL_FRAMEBUFFER, m.pages[m.entries[target_].page].fbo);
  } else {
    SetViewport(0, 0, w, h);
  }
  return true;
}

int GlDevice::CreateTexture(int w, int h, bool render_target) {
  Impl& m = *impl_;
  // No handle for empty sizes or for sizes beyond the driver's texture limit.
  if (w < 1 || h < 1 || w > max_texture_size_ || h > max_texture_size_) return -1;
  Flush();
  Impl::Entry e;
  e.target = render_target;
  // Atlas pages are used only for plain textures up to 512 pixels a side, and only when the driver
  // allows 2048-pixel textures.
  if (!render_target && w <= kAtlasMaxSide && h <= kAtlasMaxSide &&
      max_texture_size_ >= kAtlasSize) {
    Impl::Rect slot{};
    int page = -1;
    // First fit: the first atlas page in order that can place the image takes it.
    for (size_t i = 0; i < m.pages.size() && page < 0; ++i) {
      Impl::Page& p = m.pages[i];
      if (p.tex && p.atlas && m.AtlasPlace(p, w, h, &slot)) page = int(i);
    }
    if (page < 0) {
      page = m.NewPage(kAtlasSize, kAtlasSize, true);
      // A fresh 2048 page can take any image up to 512 pixels, so a failure here means the page
      // itself could not be made.
      if (page < 0 || !m.AtlasPlace(m.pages[page], w, h, &slot)) return -1;
    }
    e.page = page;
    e.slot = slot;
    // The image sits at the slot's corner; the rest of the slot stays unused.
    e.r = {slot.x, slot.y, w, h};
  } else {
    const int page = m.NewPage(w, h, false);
    if (page < 0) return -1;
    e.page = page;
    e.slot = e.r = {0, 0, w, h};
    if (render_target) {
      Impl::Page& p = m.pages[page];
      // A render target owns a page together with a depth buffer and a framebuffer of its size.
      glGenRenderbuffers(1, &p.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, p.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glGenFramebuffers(1, &p.fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.tex, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, p.depth);
      const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      if (ok) {
        // A new surface starts transparent black rather than with stale memory.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        ColourMask();
      }
      // The framebuffer that was current before is bound again whether or not the new one was
      // complete.
      const GLuint back = target_ >= 0 ? m.pages[m.entries[target_].page].fbo : m.bb_fbo;
      glBindFramebuffer(GL_FRAMEBUFFER, back);
      if (!ok) {
        m.DropPage(page);
        return -1;
      }
    }
  }
  // Counts images in the page; FreeTexture resets an atlas page when this returns to 0.
  m.pages[e.page].live++;
  e.alive = true;
  int handle;
  // The most recently freed handle is reused first.
  if (!m.free_entries.empty()) {
    handle = m.free_entries.back();
    m.free_entries.pop_back();
    m.entries[handle] = e;
  } else {
    handle = int(m.entries.size());
    m.entries.push_back(e);
  }
  return handle;
}

bool GlDevice::TextureAlive(int handle) const {
  return handle >= 0 && size_t(handle) < impl_->entries.size() && impl_->entries[handle].alive;
}

bool GlDevice::Upload(int handle, int x, int y, int w, int h, const uint32_t* pixels, int pitch) {
  Impl& m = *impl_;
  if (!TextureAlive(handle) || !pixels || w < 1 || h < 1 || x < 0 || y < 0) return false;
  const Impl::Entry& e = m.entries[handle];
  // The region must lie inside the image's own rectangle, not the larger slot or the page.
  if (x + w > e.r.w || y + h > e.r.h) return false;
  Flush();  // batched draws must still see the old texels
  glBindTexture(GL_TEXTURE_2D, m.pages[e.page].tex);
  m.bound_page = e.page;
  // pitch is the source row length in pixels; it is reset afterwards so that later uploads read
  // tightly packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
  glTexSubImage2D(GL_TEXTURE_2D, 0, e.r.x + x, e.r.y + y, w, h, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

void GlDevice::FreeTexture(int handle) {
  Impl& m = *impl_;
  if (!TextureAlive(handle)) return;
  Flush();
  // Freeing the current render target falls back to the back buffer first.
  if (target_ == handle) SetRenderTarget(-1);
  Impl::Entry& e = m.entries[handle];
  Impl::Page& p = m.pages[e.page];
  e.alive = false;
  m.free_entries.push_back(handle);
  // An image with its own page frees the page's GL objects; an atlas page keeps its texture for
  // later images.
  if (!p.atlas) {
    m.DropPage(e.page);
    return;
  }
  // The last image out resets the page's packing so it fills from the top again; otherwise the
  // slot joins free_rects for AtlasPlace to reuse.
  if (--p.live == 0) {
    p.shelves.clear();
    p.free_rects.clear();
    p.used_y = 0;
  } else {
    p.free_rects.push_back(e.slot);
  }
}

void GlDevice::SetBlend(int src, int dst) {
  Impl& m = *impl_;
  // Unknown codes leave the current factor through GlFactor's fallback.
  GLenum s = GlFactor(src, m.src), d = GlFactor(dst, m.dst);
  // The two "both" factors set source and destination together.
  if (src == kBlendBothSrcAlpha) {
    s = GL_SRC_ALPHA;
    d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == kBlendBothInvSrcAlpha) {
    s = GL_ONE_MINUS_SRC_ALPHA;
    d = GL_SRC_ALPHA;
  }
  // GL factors are compared rather than codes, so a change that maps to the same factors costs no
  // flush.
  if (s == m.src && d == m.dst) return;
  Flush();
  m.src = s;
  m.dst = d;
  glBlendFunc(s, d);
}

void GlDevice::SetLinearFilter(bool on) {
  Impl& m = *impl_;
  if (on == m.linear) return;
  Flush();
  m.linear = on;
  glBindSampler(0, m.samplers[on ? 1 : 0]);
}

void GlDevice::SetTextureModulate(bool on) {
  if (on == impl_->modulate) return;
  // Flushing before the change draws what was queued under the old state, and the dirty flag makes
  // the next flush choose the program variant again.
  Flush();
  impl_->modulate = on;
  impl_->uniforms_dirty = true;
}

void GlDevice::SetRepeat(bool on) {
  if (on == impl_->repeat) return;
  Flush();
  impl_->repeat = on;
  impl_->uniforms_dirty = true;
}

void GlDevice::SetCulling(bool on) {
  if (on == impl_->culling) return;
  Flush();
  impl_->culling = on;
  // Our framebuffers keep the top row first, so the winding that looks counter-clockwise
  // on the screen is the one GL calls clockwise: culling "back" faces removes it.
  if (on)
    glEnable(GL_CULL_FACE);
  else
    glDisable(GL_CULL_FACE);
}

void GlDevice::SetSmoothShading(bool on) {
  Impl& m = *impl_;
  if (on == m.smooth) return;
  Flush();
  m.smooth = on;
  m.uniforms_dirty = true;
}

void GlDevice::SetLighting(bool on) {
  if (on == impl_->lighting) return;
  Flush();
  impl_->lighting = on;
  impl_->uniforms_dirty = true;
}

void GlDevice::SetLights(const GlLight* lights, int count) {
  Impl& m = *impl_;
  Flush();
  // At most kMaxGlLights lights are kept, and lights is read only up to the clamped count.
  m.light_count = std::clamp(count, 0, kMaxGlLights);
  for (int i = 0; i < m.light_count; ++i) m.lights[i] = lights[i];
  m.uniforms_dirty = true;
}

void GlDevice::SetDepthTest(bool on) {
  Impl& m = *impl_;
  if (on == m.depth_test) return;
  Flush();
  m.depth_test = on;
  if (on)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  // Depth testing also selects the alpha-test variant, which discards fully transparent fragments
  // so that they leave the depth buffer untouched.
  m.uniforms_dirty = true;
}

void GlDevice::SetFog(bool on, uint32_t colour, float start, float end) {
  Impl& m = *impl_;
  const float r = float((colour >> 16) & 255) / 255.f, g = float((colour >> 8) & 255) / 255.f,
              b = float(colour & 255) / 255.f;
  // While fog is off and stays off, changes of colour or range are ignored and cost no flush; they
  // are stored when fog is next switched on.
  if (on == m.fog && (!on || (r == m.fog_colour[0] && g == m.fog_colour[1] &&
                              b == m.fog_colour[2] && start == m.fog_start && end == m.fog_end)))
    return;
  Flush();
  m.fog = on;
  m.fog_colour[0] = r;
  m.fog_colour[1] = g;
  m.fog_colour[2] = b;
  m.fog_start = start;
  m.fog_end = end;
  m.uniforms_dirty = true;
}

void GlDevice::SetViewport(int x, int y, int w, int h) {
  Impl& m = *impl_;
  // Sizes below 1 become 1, which keeps the 1 / size that uPixel receives finite.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (m.vp[0] == x && m.vp[1] == y && m.vp[2] == w && m.vp[3] == h) return;
  Flush();
  m.vp[0] = x;
  m.vp[1] = y;
  m.vp[2] = w;
  m.vp[3] = h;
  glViewport(x, y, w, h);
  // The viewport also clips clears and wide primitives, as a viewport does in the
  // fixed-function pipeline.
  glScissor(x, y, w, h);
  // uPixel depends on the viewport size.
  m.uniforms_dirty = true;
}

void GlDevice::SetMatrix(GlMatrix which, const float mat[16]) {
  Impl& m = *impl_;
  float* dst = m.matrices[int(which)];
  if (std::memcmp(dst, mat, sizeof(float) * 16) == 0) return;
  Flush();
  std::memcpy(dst, mat, sizeof(float) * 16);
  m.uniforms_dirty = true;
}

bool GlDevice::SetRenderTarget(int handle) {
  Impl& m = *impl_;
  // -1 selects the back buffer; any other handle must be a live render target.
  if (handle >= 0 && (!TextureAlive(handle) || !m.entries[handle].target)) return false;
  Flush();
  target_ = handle;
  glBindFramebuffer(GL_FRAMEBUFFER, handle >= 0 ? m.pages[m.entries[handle].page].fbo : m.bb_fbo);
  ColourMask();
  m.vp[2] = -1;  // force the viewport to be sent again
  // The viewport covers the whole new target.
  SetViewport(0, 0, TargetWidth(), TargetHeight());
  return true;
}

int GlDevice::TargetWidth() const {
  return target_ >= 0 ? impl_->entries[target_].r.w : bb_w_;
}
int GlDevice::TargetHeight() const {
  return target_ >= 0 ? impl_->entries[target_].r.h : bb_h_;
}

void GlDevice::ClearColour(uint32_t argb) {
  Flush();
  // The back buffer's alpha is always 1; render targets take the colour's alpha.
  const float a = target_ >= 0 ? float(argb >> 24) / 255.f : 1.0f;
  // The alpha write mask is opened for the clear and ColourMask then puts it back.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(float((argb >> 16) & 255) / 255.f, float((argb >> 8) & 255) / 255.f,
               float(argb & 255) / 255.f, a);
  glClear(GL_COLOR_BUFFER_BIT);
  ColourMask();
}

void GlDevice::ColourMask() {
  // The back buffer's alpha channel is never written, so destination alpha there stays 1; render
  // targets write all four channels.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target_ >= 0 ? GL_TRUE : GL_FALSE);
}

void GlDevice::ClearDepth(float z) {
  Flush();
  // The depth mask must be on for the clear to reach the depth buffer, and it is left on.
  glDepthMask(GL_TRUE);
  glClearDepth(z);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void GlDevice::BeginVertices(int cls, int page, int count) {
  Impl& m = *impl_;
  // A draw joins the queued batch unless it is of another class, needs a page other than the
  // batch's, or would overflow it. An untextured draw (page -1) joins any batch, since its
  // vertices carry a zero-wide rectangle; a batch's page is set by its first textured draw.
  if (!m.verts.empty() &&
      (cls != m.batch_cls || (page >= 0 && m.batch_page >= 0 && page != m.batch_page) ||
       m.verts.size() + size_t(count) > kMaxBatchVertices))
    Flush();
  m.batch_cls = cls;
  if (page >= 0) m.batch_page = page;
}

void GlDevice::Draw(GlPrimitive kind, int texture, const GlVertex* v, int n, const float* normals) {
  Impl& m = *impl_;
  if (!v || n < 1) return;
  // Normals matter only while lighting is on; a batch either has them all or none.
  if (!m.lighting) normals = nullptr;
  if ((normals != nullptr) != m.batch_normals) {
    Flush();
    m.batch_normals = normals != nullptr;
  }
  int cls, out;
  switch (kind) {
    case GlPrimitive::PointList: cls = kPoints; out = n; break;
    // The number of vertices actually queued: a line list drops a lone last vertex, a strip of 5
    // vertices gives 3 triangles and so 9 vertices, and a fan of 5 also gives 9.
    case GlPrimitive::LineList: cls = kLines; out = n / 2 * 2; break;
    case GlPrimitive::LineStrip: cls = kLines; out = n >= 2 ? (n - 1) * 2 : 0; break;
    case GlPrimitive::TriangleList: cls = kTriangles; out = n / 3 * 3; break;
    case GlPrimitive::TriangleStrip:
    case GlPrimitive::TriangleFan: cls = kTriangles; out = n >= 3 ? (n - 2) * 3 : 0; break;
    default: return;
  }
  if (out == 0) return;
  uint16_t rx = 0, ry = 0, rw = 0, rh = 0;
  int page = -1;
  if (TextureAlive(texture)) {
    const Impl::Entry& e = m.entries[texture];
    page = e.page;
    rx = uint16_t(e.r.x);
    ry = uint16_t(e.r.y);
    rw = uint16_t(e.r.w);
    rh = uint16_t(e.r.h);
  }
  // Very long primitives are sent in pieces that each fit one batch.
  const int chunk = int(kMaxBatchVertices) / 6 * 6;
  auto put = [&](const GlVertex& s) {
    // Triangle indices number the queued vertices in order, as every expanded corner is a vertex
    // of its own.
    if (cls == kTriangles) m.indices.push_back(uint16_t(m.verts.size()));
    m.verts.push_back({s.x, s.y, s.z, s.colour, s.u, s.v, rx, ry, rw, rh});
    m.batch_white &= s.colour == kOpaqueWhite;
    if (normals) {
      // &s - v is the source vertex's index, so the right normal is read even when strips reorder
      // corners.
      const float* nv = normals + (&s - v) * 3;
      m.normals.insert(m.normals.end(), nv, nv + 3);
    }
  };
  // chunk is 65532, a multiple of 6, so each piece holds whole lines and whole triangles;
  // BeginVertices flushes when the next piece would not fit.
  auto reserve = [&](int count) { BeginVertices(cls, page, std::min(count, chunk)); };
  switch (kind) {
    case GlPrimitive::PointList:
    case GlPrimitive::LineList:
    case GlPrimitive::TriangleList:
      for (int i = 0; i < out;) {
        const int step = cls == kTriangles ? 3 : cls == kLines ? 2 : 1;
        const int take = std::min(out - i, chunk);
        reserve(take);
        for (int j = 0; j < take; j += step)
          for (int k = 0; k < step; ++k) put(v[i + j + k]);
        i += take;
      }
      break;
    case GlPrimitive::LineStrip:
      for (int i = 0; i + 1 < n; ++i) {
        // A new piece starts every chunk / 2 = 32766 segments, which fill 65532 vertices.
        if ((i % (chunk / 2)) == 0) reserve((n - 1 - i) * 2);
        put(v[i]);
        put(v[i + 1]);
      }
      break;
    case GlPrimitive::TriangleStrip:
      // Odd triangles swap their last two corners: the winding stays that of the strip
      // and the first corner (the flat-shading colour) stays the strip's vertex i.
      for (int i = 0; i + 2 < n; ++i) {
        if ((i % (chunk / 3)) == 0) reserve((n - 2 - i) * 3);
        put(v[i]);
        // For i = 1 this queues v1, v3, v2.
        put(v[i + 1 + (i & 1)]);
        put(v[i + 2 - (i & 1)]);
      }
      break;
    case GlPrimitive::TriangleFan:
      // Each triangle starts at v[i] instead of the centre v[0]. Rotating (0, i, i+1) to (i, i+1,
      // 0) keeps the winding, and flat shading takes v[i]'s colour.
      for (int i = 1; i + 1 < n; ++i) {
        if (((i - 1) % (chunk / 3)) == 0) reserve((n - 1 - i) * 3);
        put(v[i]);
        put(v[i + 1]);
        put(v[0]);
      }
      break;
  }
}

int GlDevice::CreateMesh(const MeshVertex* v, int n) {
  Impl& m = *impl_;
  if (!v || n < 1) return -1;
  // The mesh vertex array is made on first use with attributes 0, 1, 2 and 4 enabled; attribute 3
  // stays a constant set for each draw.
  if (!m.mesh_vao) {
    glGenVertexArrays(1, &m.mesh_vao);
    glBindVertexArray(m.mesh_vao);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(4);
    // The batch's vertex array is bound again, as Flush relies on it being current.
    glBindVertexArray(m.vao);
  }
  int id;
  if (!m.free_meshes.empty()) {
    id = m.free_meshes.back();
    m.free_meshes.pop_back();
  } else {
    id = int(m.meshes.size());
    m.meshes.emplace_back();
  }
  Impl::Mesh& mesh = m.meshes[size_t(id)];
  glGenBuffers(1, &mesh.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  // Pending errors are drained so that the check after glBufferData sees only this allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(n) * sizeof(MeshVertex)), v, GL_STATIC_DRAW);
  const bool ok = glGetError() == GL_NO_ERROR;
  // The batch buffer is bound again, as Flush uploads to whatever is bound to GL_ARRAY_BUFFER.
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  if (!ok) {
    glDeleteBuffers(1, &mesh.vbo);
    mesh = {};
    m.free_meshes.push_back(id);
    return -1;
  }
  mesh.n = n;
  return id;
}

void GlDevice::FreeMesh(int id) {
  Impl& m = *impl_;
  // A zero buffer marks a free or unknown mesh id.
  if (id < 0 || size_t(id) >= m.meshes.size() || !m.meshes[size_t(id)].vbo) return;
  glDeleteBuffers(1, &m.meshes[size_t(id)].vbo);
  m.meshes[size_t(id)] = {};
  m.free_meshes.push_back(id);
}

void GlDevice::DrawMesh(int id, GlPrimitive kind, int first, int count, int texture, const float world[16]) {
  Impl& m = *impl_;
  if (id < 0 || size_t(id) >= m.meshes.size() || !m.meshes[size_t(id)].vbo) return;
  const Impl::Mesh& mesh = m.meshes[size_t(id)];
  // The range must lie within the mesh's vertex count.
  if (first < 0 || count < 1 || first + count > mesh.n) return;
  GLenum mode;
  switch (kind) {
    case GlPrimitive::PointList: mode = GL_POINTS; break;
    case GlPrimitive::LineList: mode = GL_LINES; break;
    case GlPrimitive::TriangleList: mode = GL_TRIANGLES; break;
    default: return;
  }
  // Mesh draws go straight to GL, so the queued batch is drawn first to keep the drawing order.
  Flush();
  // This draw's world matrix, then the device's own again.
  float saved[16];
  std::memcpy(saved, m.matrices[0], sizeof saved);
  // This draw's world matrix is put in place only while the uniforms are sent.
  std::memcpy(m.matrices[0], world, sizeof saved);
  ApplyUniforms();
  std::memcpy(m.matrices[0], saved, sizeof saved);
  // The device's own world matrix is sent again at the next flush.
  m.uniforms_dirty = true;
  // Without any working program the mesh is not drawn.
  if (m.program < 0) return;
  float rect[4] = {0, 0, 0, 0};
  if (TextureAlive(texture)) {
    const Impl::Entry& e = m.entries[size_t(texture)];
    const Impl::Page& pg = m.pages[size_t(e.page)];
    if (m.bound_page != e.page) {
      glBindTexture(GL_TEXTURE_2D, pg.tex);
      m.bound_page = e.page;
      stats_.page_binds++;
    }
    // ApplyUniforms cleared the remembered page size, so it is sent here and remembered for the
    // next batch.
    glUniform2f(m.programs[m.program].inv_page, 1.0f / float(pg.w), 1.0f / float(pg.h));
    m.uniform_page_w = pg.w;
    m.uniform_page_h = pg.h;
    rect[0] = float(e.r.x), rect[1] = float(e.r.y), rect[2] = float(e.r.w), rect[3] = float(e.r.h);
  }
  glBindVertexArray(m.mesh_vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  const GLsizei stride = sizeof(MeshVertex);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, x));
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(MeshVertex, colour));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, u));
  glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, nx));
  // Attribute 3 is disabled in the mesh array, so every vertex reads this constant rectangle; all
  // zeros make the shader treat the mesh as untextured.
  glVertexAttrib4f(3, rect[0], rect[1], rect[2], rect[3]);
  glDrawArrays(mode, first, count);
  stats_.draw_calls++;
  stats_.vertices += uint64_t(count);
  // The batch's vertex array and buffer are bound again for later draws.
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
}

void GlDevice::DrawQuad(int texture, const GlVertex v[4]) {
  Impl& m = *impl_;
  // Quads carry no normals, so a batch that has them is flushed first.
  if (m.batch_normals) {
    Flush();
    m.batch_normals = false;
  }
  uint16_t rx = 0, ry = 0, rw = 0, rh = 0;
  int page = -1;
  if (texture >= 0 && size_t(texture) < m.entries.size() && m.entries[texture].alive) {
    const Impl::Entry& e = m.entries[texture];
    page = e.page;
    rx = uint16_t(e.r.x);
    ry = uint16_t(e.r.y);
    rw = uint16_t(e.r.w);
    rh = uint16_t(e.r.h);
  }
  BeginVertices(kTriangles, page, 4);
  const size_t base = m.verts.size();
  m.verts.resize(base + 4);
  BatchVertex* out = m.verts.data() + base;
  for (int i = 0; i < 4; ++i) {
    const GlVertex& s = v[i];
    out[i] = {s.x, s.y, s.z, s.colour, s.u, s.v, rx, ry, rw, rh};
  }
  // The AND of the four colours equals opaque white only when each of them does.
  m.batch_white &= (v[0].colour & v[1].colour & v[2].colour & v[3].colour) == kOpaqueWhite;
  // A fan of two triangles (0 1 2, 0 2 3), as the fixed-function quad draws it; corner 0
  // leads both, so flat shading takes its colour.
  const size_t ib = m.indices.size();
  m.indices.resize(ib + 6);
  uint16_t* idx = m.indices.data() + ib;
  const uint16_t b = uint16_t(base);
  idx[0] = b;
  idx[1] = uint16_t(b + 1);
  idx[2] = uint16_t(b + 2);
  idx[3] = b;
  idx[4] = uint16_t(b + 2);
  idx[5] = uint16_t(b + 3);
}

void GlDevice::ApplyUniforms(bool white) {
  Impl& m = *impl_;
  // For example, flat shading, modulation and fog give 1 | 2 | 16 = 19.
  const int variant = (m.smooth ? 0 : kFlat) | (m.modulate ? kModulate : 0) |
                      (m.repeat ? kRepeatBit : 0) | (m.depth_test ? kAlphaTest : 0) |
                      (m.fog ? kFogBit : 0) | (m.lighting ? kLitBit : 0) | (white ? kWhite : 0);
  Program& p = m.programs[variant];
  // A variant is linked the first time its combination of states is drawn.
  if (!p.id) {
    std::string error;
    if (!Link(p, variant, &error)) {
      // Cannot happen with a working driver (the start-up program compiled); keep the
      // last program rather than draw nothing.
      if (p.id) glDeleteProgram(p.id);
      p = Program{};
      if (m.program < 0) return;
    }
  }
  if (p.id && variant != m.program) {
    glUseProgram(p.id);
    m.program = variant;
  }
  // q is the program in use, which after a failed link is the earlier one.
  const Program& q = m.programs[m.program];
  glUniformMatrix4fv(q.world, 1, GL_FALSE, m.matrices[0]);
  glUniformMatrix4fv(q.view, 1, GL_FALSE, m.matrices[1]);
  glUniformMatrix4fv(q.proj, 1, GL_FALSE, m.matrices[2]);
  // uPixel is one over the viewport size. Added times w in the vertex shader, it moves by half a
  // pixel, since clip space spans 2 across the viewport: 1 / 640 is half of one 2 / 640 pixel of a
  // 640-wide viewport.
  glUniform2f(q.pixel, 1.0f / float(m.vp[2]), 1.0f / float(m.vp[3]));
  glUniform1i(q.tex, 0);
  glUniform3fv(q.fog_colour, 1, m.fog_colour);
  const float span = m.fog_end - m.fog_start;
  // With end equal to start, the factor 1e30 turns fog into a step: with both at 10, a fragment at
  // depth 9 gets f = 1 (no fog) and one at 11 gets f = 0 (the fog colour).
  glUniform2f(q.fog_range, m.fog_end, span != 0.0f ? 1.0f / span : 1e30f);
  if (m.program & kLitBit) {
    // The normal matrix: the inverse transpose of the world matrix's 3 x 3 part.
    const float* w = m.matrices[0];
    // The nine entries are read in storage order, skipping every fourth float; the 3 x 3 inverse
    // is their adjugate divided by the determinant.
    const double a = w[0], b = w[1], c = w[2], d = w[4], e = w[5], f = w[6], g = w[8], h = w[9], k = w[10];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    float nm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A singular world matrix leaves the identity as the normal matrix.
    if (std::fabs(det) > 1e-30) {
      const double inv[9] = {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det,
                             (f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det,
                             (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
      // Transposed; uploaded like the other matrices (rows read as columns).
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) nm[r * 3 + col] = float(inv[col * 3 + r]);
    }
    glUniformMatrix3fv(q.normal_mat, 1, GL_FALSE, nm);
    float pos[4 * kMaxGlLights], colour[3 * kMaxGlLights], att[3 * kMaxGlLights];
    for (int i = 0; i < m.light_count; ++i) {
      const GlLight& l = m.lights[i];
      // w is 1 for a point light and 0 for a directional one, the test the vertex shader makes
      // against 0.5.
      pos[i * 4 + 0] = l.x, pos[i * 4 + 1] = l.y, pos[i * 4 + 2] = l.z, pos[i * 4 + 3] = l.point ? 1.0f : 0.0f;
      colour[i * 3 + 0] = l.r, colour[i * 3 + 1] = l.g, colour[i * 3 + 2] = l.b;
      att[i * 3 + 0] = l.range, att[i * 3 + 1] = l.att0, att[i * 3 + 2] = l.att1;
    }
    glUniform1i(q.light_count, m.light_count);
    if (m.light_count > 0) {
      glUniform4fv(q.light_pos, m.light_count, pos);
      glUniform3fv(q.light_colour, m.light_count, colour);
      glUniform3fv(q.light_att, m.light_count, att);
    }
  }
  m.uniform_page_w = m.uniform_page_h = 0;  // another program may hold another page size
  m.uniforms_dirty = false;
}

void GlDevice::Flush() {
  Impl& m = *impl_;
  if (m.verts.empty()) return;
  // The program follows the batch's colours too: a batch of opaque white vertices (most
  // sprites) takes the program that neither interpolates nor multiplies a colour. Lighting
  // changes the colours, so a lit batch keeps them.
  const bool white = m.batch_white && !m.lighting;
  // The uniforms are also sent again when the batch's whiteness differs from that of the variant
  // in use.
  if (m.uniforms_dirty || (m.program >= 0 && ((m.program & kWhite) != 0) != white))
    ApplyUniforms(white);
  if (m.program < 0) {
    // Without any program the batch is dropped.
    m.ClearBatch();
    return;
  }
  if (m.batch_page >= 0) {
    const Impl::Page& pg = m.pages[m.batch_page];
    if (m.bound_page != m.batch_page) {
      glBindTexture(GL_TEXTURE_2D, pg.tex);
      m.bound_page = m.batch_page;
      stats_.page_binds++;
    }
    if (m.uniform_page_w != pg.w || m.uniform_page_h != pg.h) {
      glUniform2f(m.programs[m.program].inv_page, 1.0f / float(pg.w), 1.0f / float(pg.h));
      m.uniform_page_w = pg.w;
      m.uniform_page_h = pg.h;
    }
  }
  const size_t bytes = m.verts.size() * sizeof(BatchVertex);
  // The buffer grows to at least a quarter of the largest batch, 65532 * 32 / 4 = 524256 bytes,
  // and never shrinks; it is reallocated at each flush either way.
  if (bytes > m.vbo_capacity) {
    m.vbo_capacity = std::max(bytes, kMaxBatchVertices * sizeof(BatchVertex) / 4);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vbo_capacity), nullptr, GL_STREAM_DRAW);
  } else {
    // Orphan the old storage so the driver need not wait for draws that still read it.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vbo_capacity), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), m.verts.data());
  // Normals are used only when there is exactly one triple per queued vertex.
  const bool with_normals = m.batch_normals && m.normals.size() == m.verts.size() * 3;
  if (with_normals) {
    glBindBuffer(GL_ARRAY_BUFFER, m.nbo);
    const size_t nbytes = m.normals.size() * sizeof(float);
    if (nbytes > m.nbo_capacity) m.nbo_capacity = nbytes;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.nbo_capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(nbytes), m.normals.data());
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
  }
  if (m.batch_cls == kTriangles) {
    const size_t ibytes = m.indices.size() * sizeof(uint16_t);
    // The index buffer holds at least 65532 * 3 / 2 * 2 / 4 = 49149 bytes and never shrinks.
    if (ibytes > m.ibo_capacity)
      m.ibo_capacity = std::max(ibytes, kMaxBatchVertices * 3 / 2 * sizeof(uint16_t) / 4);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.ibo_capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(ibytes), m.indices.data());
    glDrawElements(GL_TRIANGLES, GLsizei(m.indices.size()), GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(m.batch_cls == kPoints ? GL_POINTS : GL_LINES, 0, GLsizei(m.verts.size()));
  }
  if (with_normals) {
    // Attribute 4 goes back to the zero constant that vertices without normals read.
    glDisableVertexAttribArray(4);
    glVertexAttrib3f(4, 0.0f, 0.0f, 0.0f);
  }
  stats_.draw_calls++;
  stats_.vertices += m.verts.size();
  m.ClearBatch();
}

bool GlDevice::ReadPixels(int target, int x, int y, int w, int h, uint32_t* out) {
  Impl& m = *impl_;
  // The rectangle is in framebuffer rows, which this device keeps top row first, and out receives
  // w * h pixels in the 0xAARRGGBB layout.
  if (!out || w < 1 || h < 1 || x < 0 || y < 0) return false;
  GLuint fbo;
  if (target < 0) {
    if (x + w > bb_w_ || y + h > bb_h_) return false;
    fbo = m.bb_fbo;
  } else {
    if (!TextureAlive(target) || !m.entries[target].target) return false;
    const Impl::Entry& e = m.entries[target];
    if (x + w > e.r.w || y + h > e.r.h) return false;
    fbo = m.pages[e.page].fbo;
  }
  Flush();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
  // The current target is bound again for both reading and drawing.
  const GLuint back = target_ >= 0 ? m.pages[m.entries[target_].page].fbo : m.bb_fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, back);
  return glGetError() == GL_NO_ERROR;
}

bool GlDevice::CopyTarget(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
  Impl& m = *impl_;
  // Both rectangles must lie inside live render targets.
  auto inside = [&](int handle, int x, int y) {
    if (!TextureAlive(handle) || !m.entries[handle].target) return false;
    const Impl::Entry& e = m.entries[handle];
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= e.r.w && y + h <= e.r.h;
  };
  if (!inside(src, sx, sy) || !inside(dst, dx, dy)) return false;
  Flush();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m.pages[m.entries[src].page].fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.pages[m.entries[dst].page].fbo);
  // Alpha writes are opened for the blit so that a target's alpha is copied too.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ColourMask();
  const GLuint back = target_ >= 0 ? m.pages[m.entries[target_].page].fbo : m.bb_fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, back);
  return glGetError() == GL_NO_ERROR;
}

void GlDevice::Present(Window& window, int src_w, int src_h, int dx, int dy, int dw, int dh,
                       uint32_t band_colour) {
  Impl& m = *impl_;
  Flush();
  // A headless frame is shown nowhere: the driver carries the drawing out when something
  // reads the pixels (a screenshot, a surface, a pixel query) or its queue fills, instead
  // of at every step. A step that only clears then costs the driver nothing.
  if (window.Headless()) return;
  int fw = 0, fh = 0;
  window.DrawableSize(&fw, &fh);
  int cw = 0, ch = 0;
  window.ClientSize(&cw, &ch);
  // Client coordinates to drawable pixels (they differ on high-DPI screens).
  const double sx = cw > 0 ? double(fw) / cw : 1.0, sy = ch > 0 ? double(fh) / ch : 1.0;
  // For example, a client 800 wide with a drawable 1600 wide gives sx = 2, so dx = 10 becomes 20.
  const int x0 = int(std::lround(dx * sx)), x1 = int(std::lround((dx + dw) * sx));
  const int y0 = int(std::lround(dy * sy)), y1 = int(std::lround((dy + dh) * sy));
  src_w = std::clamp(src_w, 0, bb_w_);
  src_h = std::clamp(src_h, 0, bb_h_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  // The whole window is cleared to the band colour, which shows wherever the picture's rectangle
  // does not reach.
  glClearColor(float((band_colour >> 16) & 255) / 255.f, float((band_colour >> 8) & 255) / 255.f,
               float(band_colour & 255) / 255.f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m.bb_fbo);
  GLenum filter = present_filter_ == kPresentNearest ? GL_NEAREST : GL_LINEAR;
  int rw = src_w, rh = src_h;
  if (present_filter_ == kPresentSharp && src_w > 0 && src_h > 0) {
    // Enlarge by the whole factor that first covers the rectangle, with plain pixels;
    // the smoothing below then only blends along the pixel edges.
    const int k = std::clamp(int(std::ceil(std::max(double(x1 - x0) / src_w, double(y1 - y0) / src_h))), 1, 16);
    // Example: 320 x 240 shown at 1000 x 750 gives ratios of 3.125, so k = 4 and a 1280 x 960
    // intermediate that is then scaled down linearly. At 640 x 480 both remainders are 0 and the
    // copy is nearest; a k of 1 (a rectangle no larger than the source) is also copied nearest.
    if (k > 1 && (x1 - x0) % src_w + (y1 - y0) % src_h != 0) {
      // The intermediate buffer is reallocated only when its size changes.
      if (m.sharp_w != src_w * k || m.sharp_h != src_h * k) {
        if (!m.sharp_fbo) glGenFramebuffers(1, &m.sharp_fbo);
        if (!m.sharp_rb) glGenRenderbuffers(1, &m.sharp_rb);
        glBindRenderbuffer(GL_RENDERBUFFER, m.sharp_rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, src_w * k, src_h * k);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.sharp_fbo);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.sharp_rb);
        m.sharp_w = src_w * k;
        m.sharp_h = src_h * k;
      }
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.sharp_fbo);
      glBlitFramebuffer(0, 0, src_w, src_h, 0, 0, m.sharp_w, m.sharp_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, m.sharp_fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      rw = m.sharp_w;
      rh = m.sharp_h;
    } else {
      filter = GL_NEAREST;  // a whole factor: plain pixels are already sharp
    }
  }
  // The default framebuffer has its bottom row first: flip while copying.
  glBlitFramebuffer(0, 0, rw, rh, x0, fh - y0, x1, fh - y1, GL_COLOR_BUFFER_BIT, filter);
  glEnable(GL_SCISSOR_TEST);
  window.SwapBuffers();
  // The current target is bound again after the swap so that drawing goes on where it was.
  const GLuint back = target_ >= 0 ? m.pages[m.entries[target_].page].fbo : m.bb_fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, back);
}

}  // namespace kv::platform
